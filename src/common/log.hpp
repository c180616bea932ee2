#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

// The program's one logging facade. Every component logs through these three calls, naming
// itself as the target; where the lines go is decided once at start-up. Before sinks are
// installed, and in tests that install none, lines go nowhere.
namespace kr::log {

inline constexpr std::string_view kCoreTarget = "korvane_desktop_lib";

void info(std::string_view target, std::string_view message);
void warn(std::string_view target, std::string_view message);
void error(std::string_view target, std::string_view message);

// Replaces the destinations of every later line. Lines below info level never pass.
void set_sinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks);

}  // namespace kr::log
