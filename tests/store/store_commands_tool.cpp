// Serves the library commands of a real local store to the interface's unit tests, so that what
// they read back is what the store returns: `kr-store-commands <app dir>` opens the store of that
// application data directory as the program does (rebuilding it when its scripts changed), then
// answers one JSON line per request on standard input, {"command": name, "args": {...}}, with
// one line on standard output, {"value": reply} or {"error": text}. The first line it writes
// says whether the store opened: {"value": "store open"} or {"error": why}. Log lines go to
// standard error. It ends when its standard input closes, closing the store.
#include <cstdio>
#include <iostream>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>

#include "common/log.hpp"
#include "common/reply_pieces.hpp"
#include "store/library_commands.hpp"
#include "store/local_store.hpp"

namespace {

using nlohmann::json;

void answer(const nlohmann::ordered_json& line) {
  std::cout << line.dump() << '\n' << std::flush;
}

kr::CommandResult call(const kr::CommandTable& table, kr::App& app, const json& request) {
  if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
    return kr::fail("a request names its command: {\"command\": name, \"args\": {...}}");
  }
  const std::string name = request["command"];
  for (const auto& command : table) {
    if (command.name != name) continue;
    json args = request.value("args", json::object());
    return command.handler(kr::Args(name, std::move(args)), app);
  }
  return kr::fail("no library command " + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kr-store-commands <app dir>\n");
    return 2;
  }
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_pattern("%v");
  kr::log::set_sinks({sink});
  auto store = kr::LocalStore::open(argv[1]);
  if (!store) {
    answer({{"error", store.error()}});
    return 1;
  }
  kr::App app{kr::BuildInfo{"0.1.0", "0000000"}, [](const std::string&, const std::string&) {}};
  app.manage(*store);
  answer({{"value", "store open"}});
  const auto table = kr::library_commands();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto request = json::parse(line, nullptr, false);
    auto result = request.is_discarded() ? kr::fail("a request is one line of JSON")
                                         : call(table, app, request);
    if (!result) {
      answer({{"error", result.error()}});
      continue;
    }
    // The value as the page reads it: from the pieces the bridge hands it.
    answer({{"value",
             kr::read_reply_pieces(kr::reply_pieces(std::move(*result), kr::kReplyPieceBytes))}});
  }
  return 0;
}
