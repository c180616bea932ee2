#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_record.hpp"

namespace kr {

// One runnable engine of the active list.
struct EngineConfig {
  std::string id;
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  // How many processes to keep; none or 0 means one.
  std::optional<std::uint64_t> instances;
};

// The record as the developer's engine file declares it (`workingDir` and `instances` may be
// absent or null).
const strict_json::Record<EngineConfig>& engine_config_record();

// As the engine list is shown: `workingDir` and `instances` written as null when absent, and
// paths as UTF-8 text with ill-formed bytes as U+FFFD.
void to_json(nlohmann::ordered_json& out, const EngineConfig& config);

}  // namespace kr
