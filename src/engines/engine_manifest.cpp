/*
 * Reads and writes engine.json through one strict_json record, which maps four required keys and
 * two optional ones onto InstalledEngineManifest fields. The same record gives the shape checked
 * when reading and the key order used when writing.
 */
#include "engines/engine_manifest.hpp"

#include "common/files.hpp"
#include "common/json_record.hpp"
#include "common/text.hpp"

namespace kr {
using nlohmann::ordered_json;

namespace {

const strict_json::Record<InstalledEngineManifest>& manifest_record() {
  using strict_json::optional;
  using strict_json::required;
  using M = InstalledEngineManifest;
  // Built once, on first use, and shared by every read and write.
  static const strict_json::Record<M> record(
      "InstalledEngineManifest",
      {required("id", &M::id), required("name", &M::name), required("version", &M::version),
       required("command", &M::command), optional("args", &M::args),
       optional("instances", &M::instances)});
  return record;
}

}  // namespace

void to_json(ordered_json& out, const InstalledEngineManifest& manifest) {
  out = manifest_record().write(manifest);
}

// The file is first checked against the record's shape, then converted into the struct.
Result<InstalledEngineManifest> read_engine_manifest(const std::filesystem::path& file) {
  auto value = strict_json::read_file(file, manifest_record().shape());
  if (!value) return std::move(value).take_error();
  return manifest_record().read(*value);
}

Status write_engine_manifest(const std::filesystem::path& file,
                             const InstalledEngineManifest& manifest) {
  // Messages show the path converted lossily to UTF-8, so a path that is not valid UTF-8 still
  // prints.
  std::string shown = utf8_lossy(file.string());
  auto text = strict_json::pretty(ordered_json(manifest));
  if (!text) return fail("cannot serialise " + shown + ": " + text.error());
  if (auto written = replace_file(file, *text); !written) {
    return fail("cannot write " + shown + ": " + written.error());
  }
  return {};
}

}  // namespace kr
