#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace kr {

// `engine.json` in a version folder: how to run that installed version.
struct InstalledEngineManifest {
  std::string id;
  std::string name;
  std::string version;
  // The engine program, relative to the version folder, as the catalogue release gives it.
  std::string command;
  std::vector<std::string> args;
  // How many processes of the engine to run; none when not set.
  std::optional<std::uint32_t> instances;

  bool operator==(const InstalledEngineManifest&) const = default;
};

// Keys in file order; `args` and `instances` are always written.
void to_json(nlohmann::ordered_json& out, const InstalledEngineManifest& manifest);

// Reads a manifest file. Failures: "cannot read {path}: {error}" (a missing file included) and
// "{path} is invalid: {description}".
Result<InstalledEngineManifest> read_engine_manifest(const std::filesystem::path& file);

// Writes the manifest pretty-printed, replacing any earlier file whole. Failures:
// "cannot serialise {path}: {description}", "cannot write {path}: {error}".
Status write_engine_manifest(const std::filesystem::path& file,
                             const InstalledEngineManifest& manifest);

}  // namespace kr
