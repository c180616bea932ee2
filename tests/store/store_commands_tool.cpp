// Runs the library's commands on the local store of an application data directory, as the
// window would, for the interface's tests that must read back what the store keeps:
//   kr-store-commands <app dir>
// Each line read is one call, {"name": ..., "args": {...}}; each line written is its answer,
// {"value": ...} or {"error": "..."}. It ends at the end of its input.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/reply_pieces.hpp"
#include "runtime/app.hpp"
#include "store/library_commands.hpp"
#include "store/local_store.hpp"

namespace {

using nlohmann::ordered_json;

ordered_json answer(const kr::CommandTable& commands, kr::App& app, const std::string& line) {
  auto call = nlohmann::json::parse(line, nullptr, false);
  if (!call.is_object() || !call.value("name", nlohmann::json()).is_string()) {
    return {{"error", "a call is one JSON object with a name"}};
  }
  const std::string name = call["name"];
  for (const auto& command : commands) {
    if (command.name != name) continue;
    // The arguments as the page sends them: their JSON text.
    auto result = command.handler(
        kr::Args::of_text(name, call.value("args", nlohmann::json::object()).dump()), app);
    if (!result) return {{"error", result.error()}};
    return {{"value",
             kr::read_reply_pieces(kr::reply_pieces(std::move(*result), kr::kReplyPieceBytes))}};
  }
  return {{"error", "no command " + name}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kr-store-commands <app dir>\n");
    return 2;
  }
  auto store = kr::LocalStore::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 1;
  }
  kr::App app(kr::BuildInfo{"0.0.0", "0000000"}, [](const std::string&, const std::string&) {});
  app.manage(*store);
  const auto commands = kr::library_commands();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::string text = answer(commands, app, line).dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return 0;
}
