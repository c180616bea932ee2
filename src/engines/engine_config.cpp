#include "engines/engine_config.hpp"

#include "common/text.hpp"

namespace kr {

void to_json(nlohmann::ordered_json& out, const EngineConfig& config) {
  out = nlohmann::ordered_json::object();
  out["id"] = config.id;
  out["name"] = config.name;
  out["command"] = utf8_lossy(config.command);
  out["args"] = config.args;
  out["workingDir"] =
      config.working_dir ? nlohmann::ordered_json(utf8_lossy(*config.working_dir)) : nullptr;
  out["instances"] = config.instances ? nlohmann::ordered_json(*config.instances) : nullptr;
}

}  // namespace kr
