/*
 * Maps EngineConfig to its JSON fields, for reading the engine file and writing the shown list.
 */
#include "engines/engine_config.hpp"

namespace kr {

const strict_json::Record<EngineConfig>& engine_config_record() {
  using strict_json::optional;
  using strict_json::required;
  using strict_json::ShownOptionalText;
  using strict_json::ShownText;
  using E = EngineConfig;
  // Built once, on first call; id, name and command are required, the other three optional.
  static const strict_json::Record<E> record(
      "EngineConfig", {required("id", &E::id), required("name", &E::name),
                       required<ShownText>("command", &E::command), optional("args", &E::args),
                       optional<ShownOptionalText>("workingDir", &E::working_dir),
                       optional("instances", &E::instances)});
  return record;
}

void to_json(nlohmann::ordered_json& out, const EngineConfig& config) {
  // Writes through the same record, so the shown form keeps the same field names.
  out = engine_config_record().write(config);
}

}  // namespace kr
