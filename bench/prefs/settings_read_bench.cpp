// The core's share of an `app_settings` reply carrying 1 MB of bindings: the strict read of
// settings.json and the reply's JSON text, against nlohmann's plain parse of the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "prefs/settings.hpp"

namespace {

const std::filesystem::path& fixture() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / "kr-bench-settings";
    std::filesystem::create_directories(path);
    nlohmann::ordered_json bindings = nlohmann::ordered_json::object();
    for (int i = 0; bindings.dump().size() < 1'000'000; ++i) {
      for (int j = 0; j < 1000; ++j, ++i) {
        bindings["action" + std::to_string(i)] = {"KeyA", "KeyB", "Shift+KeyC"};
      }
    }
    std::ofstream(path / "settings.json") << nlohmann::ordered_json{{"bindings", bindings}}.dump(2);
    setenv("KR_APP_DIR", path.c_str(), 1);
    return path;
  }();
  return dir;
}

void ReadSettingsReply(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    nlohmann::ordered_json reply = kr::read_settings();
    benchmark::DoNotOptimize(reply.dump());
  }
}

void BaselinePlainParse(benchmark::State& state) {
  std::ifstream in(fixture() / "settings.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text).dump());
}

BENCHMARK(ReadSettingsReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselinePlainParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
