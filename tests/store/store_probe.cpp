// Opens the local store of an application data directory the way the program does, for
// tests that must end a real process at a chosen moment: it prints every log line and then
// "store open", and holds the store until its standard input closes.
//   store_probe <app dir> [<schema script file>]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <spdlog/sinks/stdout_sinks.h>

#include "common/log.hpp"
#include "store/local_store.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: store_probe <app dir> [<schema script file>]\n");
    return 2;
  }
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  sink->set_pattern("%v");
  kr::log::set_sinks({sink});
  auto scripts = kr::store::compiled_schema_scripts();
  if (argc > 2) {
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    scripts.schema = text.str();
  }
  auto store = kr::LocalStore::open(argv[1], scripts);
  if (!store) {
    std::printf("%s\n", store.error().c_str());
    return 1;
  }
  std::printf("store open\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
