#include "engines/engine_manifest.hpp"

#include "common/files.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"

namespace kr {
using nlohmann::ordered_json;

namespace {

const strict_json::Shape& manifest_shape() {
  using strict_json::optional;
  using strict_json::required;
  using strict_json::Shape;
  static const Shape shape =
      Shape::record("InstalledEngineManifest",
                    {required("id", Shape::text()), required("name", Shape::text()),
                     required("version", Shape::text()), required("command", Shape::text()),
                     optional("args", Shape::list_of(Shape::text()), ordered_json::array()),
                     optional("instances", Shape::or_null(Shape::unsigned32()), nullptr)});
  return shape;
}

}  // namespace

void to_json(ordered_json& out, const InstalledEngineManifest& m) {
  out = ordered_json{{"id", m.id},
                     {"name", m.name},
                     {"version", m.version},
                     {"command", m.command},
                     {"args", m.args},
                     {"instances", m.instances ? ordered_json(*m.instances) : ordered_json()}};
}

Result<InstalledEngineManifest> read_engine_manifest(const std::filesystem::path& file) {
  auto value = strict_json::read_file(file, manifest_shape());
  if (!value) return std::move(value).take_error();
  const ordered_json& v = *value;
  InstalledEngineManifest m{v["id"], v["name"], v["version"], v["command"], v["args"]};
  if (!v["instances"].is_null()) m.instances = v["instances"].get<std::uint32_t>();
  return m;
}

Status write_engine_manifest(const std::filesystem::path& file,
                             const InstalledEngineManifest& manifest) {
  std::string shown = utf8_lossy(file.string());
  auto text = strict_json::pretty(ordered_json(manifest));
  if (!text) return fail("cannot serialise " + shown + ": " + text.error());
  if (auto written = replace_file(file, *text); !written) {
    return fail("cannot write " + shown + ": " + written.error());
  }
  return {};
}

}  // namespace kr
