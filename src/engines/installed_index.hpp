#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace kr {

// Whether an engine id or version can be one folder name: not empty, not "." or "..", and
// only ASCII letters, digits, `+`, `-`, `.` and `_`.
bool safe_path_segment(std::string_view text);

// One installed (id, version) pair of `installed.json`.
struct InstalledEngineRef {
  std::string id;
  std::string version;
  bool operator==(const InstalledEngineRef&) const = default;
};

// The whole of `installed.json`: the installed versions in the order they were added.
struct InstalledEnginesIndex {
  std::vector<InstalledEngineRef> engines;
  bool operator==(const InstalledEnginesIndex&) const = default;
};

void to_json(nlohmann::ordered_json& out, const InstalledEngineRef& ref);
void to_json(nlohmann::ordered_json& out, const InstalledEnginesIndex& index);

// The index in the engines folder; an empty one when `installed.json` is not a regular file.
// An entry given more than once is kept once, where it first stands. Creates nothing. Failures:
// "cannot read {path}: {error}", "{path} is invalid: {description}", the description also when an
// id or a version cannot be one folder name ("engine id {id quoted} cannot be a directory name",
// "engine version {version quoted} cannot be a directory name"), so that no entry leads outside the
// engines folder.
Result<InstalledEnginesIndex> read_installed_index(const std::filesystem::path& engines_dir);

// The index that an install or a removal changes. When `installed.json` cannot be read, the
// version folders found in the engines folder stand in for it, so that no installed engine is
// forgotten, and the damaged file is set aside when the change is written, with why it was
// damaged in the log.
struct IndexToChange {
  InstalledEnginesIndex index;
  std::string damage;  // why `installed.json` could not be read; empty when it could
};
IndexToChange read_index_to_change(const std::filesystem::path& engines_dir);

// Writes the changed index, first keeping a damaged one beside it as `installed.json.invalid`
// (or `.invalid.N`). Failures: those of write_installed_index, and "cannot keep {path} as
// {kept}: {error}".
Status write_changed_index(const std::filesystem::path& engines_dir, const IndexToChange& change);

// Writes `installed.json`, creating the engines folder when needed. The old index is replaced
// whole or not at all. Failures: "cannot create {folder}: {error}", "cannot serialise the
// engine index: {description}", "cannot write {path}: {error}".
Status write_installed_index(const std::filesystem::path& engines_dir,
                             const InstalledEnginesIndex& index);

// One installed engine as the interface sees it; a damaged one is listed as not usable,
// with the problem in words.
struct InstalledEngine {
  std::string id;
  std::string name;
  std::string version;
  std::filesystem::path path;  // the version folder
  bool usable = false;
  std::string problem;
};

// Written compactly with `path` as UTF-8 text, ill-formed bytes as U+FFFD.
void to_json(nlohmann::ordered_json& out, const InstalledEngine& engine);

// One entry of the index in that folder, as its version folder and manifest find it.
InstalledEngine inspect_installed_engine(const std::filesystem::path& engines_dir,
                                         const InstalledEngineRef& ref);

// The engines of the index in that folder, in index order. When the index cannot be read, the
// version folders found in the engines folder are listed instead, each as not usable with the
// index's problem, so that they can be repaired or removed; only a failure to find the folder
// fails the whole list.
Result<std::vector<InstalledEngine>> read_installed_engines_in(
    const std::filesystem::path& engines_dir);

// The same for the current engines folder.
Result<std::vector<InstalledEngine>> read_installed_engines();

}  // namespace kr
