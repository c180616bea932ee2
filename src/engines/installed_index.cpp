/*
 * Reads and writes `installed.json`, the index of installed engines, and turns its entries into
 * engines that can be listed. Reading drops repeated entries and refuses any id or version that
 * cannot be a folder name. When the index cannot be read, the version folders found on disk stand
 * in for it. Changes go through `read_index_to_change`, then `write_changed_index`, which first
 * sets a damaged file aside.
 */
#include "engines/installed_index.hpp"

#include <algorithm>

#include "common/files.hpp"
#include "common/json_record.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "engines/engine_manifest.hpp"
#include "engines/engines_location.hpp"

namespace kr {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

const strict_json::Record<InstalledEngineRef>& ref_record() {
  using strict_json::required;
  using R = InstalledEngineRef;
  static const strict_json::Record<R> record(
      "InstalledEngineRef", {required("id", &R::id), required("version", &R::version)});
  return record;
}

const strict_json::Record<InstalledEnginesIndex>& index_record() {
  using I = InstalledEnginesIndex;
  static const strict_json::Record<I> record(
      "InstalledEnginesIndex",
      {strict_json::optional<strict_json::ListOfRecords<ref_record>>("engines", &I::engines)});
  return record;
}

// The version folders in the engines folder, by id and version: every folder two levels down
// whose names could be an id and a version, leaving out the download folder, the unpacking
// folders and a relocation's copy (their names begin with a full stop or end in `.partial`).
InstalledEnginesIndex found_version_folders(const fs::path& engines_dir) {
  // Entries are judged by `symlink_status`, so a link to a folder is not listed. A listing error
  // ends the loop quietly with what was gathered so far. The names are sorted so the order does
  // not depend on the file system.
  auto folders_in = [](const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (auto it = entries; !error && it != fs::directory_iterator(); it.increment(error)) {
      std::error_code kind;
      std::string name = it->path().filename().string();
      if (!fs::is_directory(it->symlink_status(kind)) || !safe_path_segment(name) ||
          name.starts_with(".") || name.ends_with(".partial")) {
        continue;
      }
      names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  InstalledEnginesIndex found;
  for (const auto& id : folders_in(engines_dir)) {
    // Each id folder's version folders become entries, so "e1/1.0" yields {e1, 1.0}; loose files
    // at either level are skipped.
    for (const auto& version : folders_in(engines_dir / id)) found.engines.push_back({id, version});
  }
  return found;
}

// Returns the first entry whose id or version fails, already worded for the error; empty text
// means every entry passes.
std::string refused_segment(const InstalledEnginesIndex& index) {
  for (const auto& ref : index.engines) {
    if (!safe_path_segment(ref.id)) {
      return "engine id " + quoted_text(ref.id) + " cannot be a directory name";
    }
    if (!safe_path_segment(ref.version)) {
      return "engine version " + quoted_text(ref.version) + " cannot be a directory name";
    }
  }
  return {};
}

}  // namespace

bool safe_path_segment(std::string_view text) {
  // Only letters, digits and + - . _ are allowed, so "1.2.0" and "x86_64" pass while "a/b" and "a
  // b" do not. "." and ".." are refused on their own, because their characters alone would pass.
  if (text.empty() || text == "." || text == "..") return false;
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '+' && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

void to_json(ordered_json& out, const InstalledEngineRef& ref) {
  out = ref_record().write(ref);
}

void to_json(ordered_json& out, const InstalledEnginesIndex& index) {
  out = index_record().write(index);
}

void to_json(ordered_json& out, const InstalledEngine& e) {
  out = ordered_json{{"id", e.id},           {"name", e.name},
                     {"version", e.version}, {"path", path_text(e.path)},
                     {"usable", e.usable},   {"problem", e.problem}};
}

InstalledEngine inspect_installed_engine(const fs::path& engines_dir,
                                         const InstalledEngineRef& ref) {
  fs::path folder = engines_dir / ref.id / ref.version;
  // The name starts as the id and `usable` as false, so a missing or bad manifest still leaves an
  // entry that lists but cannot run.
  InstalledEngine engine{ref.id, ref.id, ref.version, folder, false, {}};
  auto manifest = read_engine_manifest(folder / "engine.json");
  if (!manifest) {
    engine.problem = manifest.error();
    return engine;
  }
  engine.name = manifest->name;
  fs::path command = folder / manifest->command;
  // The manifest's command is taken inside the version folder and must be a regular file for the
  // engine to count as usable.
  if (regular_file_exists(command)) {
    engine.usable = true;
  } else {
    engine.problem = "missing " + path_text(command);
  }
  return engine;
}

Result<InstalledEnginesIndex> read_installed_index(const fs::path& engines_dir) {
  fs::path file = engines_dir / "installed.json";
  // A missing index file is an empty index, not an error.
  if (!regular_file_exists(file)) return InstalledEnginesIndex{};
  auto value = strict_json::read_file(file, index_record().shape());
  if (!value) return std::move(value).take_error();
  InstalledEnginesIndex index = index_record().read(*value);
  // An entry given twice (by hand) is one installed engine: it is listed, and runs, once.
  std::vector<InstalledEngineRef> seen;
  // Keeps the first of each repeat and the order: [a 1, b 2, a 1] becomes [a 1, b 2].
  std::erase_if(index.engines, [&seen](const InstalledEngineRef& ref) {
    if (std::find(seen.begin(), seen.end(), ref) != seen.end()) return true;
    seen.push_back(ref);
    return false;
  });
  // This check runs after de-duplication, and a single bad segment refuses the whole file, since
  // ids and versions become folder names.
  if (auto refused = refused_segment(index); !refused.empty()) {
    return fail(path_text(file) + " is invalid: " + refused);
  }
  return index;
}

IndexToChange read_index_to_change(const fs::path& engines_dir) {
  auto index = read_installed_index(engines_dir);
  // On a read failure, the folders on disk stand in for the index and the error text is kept as
  // `damage`.
  if (index) return {std::move(*index), {}};
  return {found_version_folders(engines_dir), index.error()};
}

Status write_changed_index(const fs::path& engines_dir, const IndexToChange& change) {
  // Non-empty damage means the file on disk could not be read, so it is set aside before being
  // overwritten; a failure to set it aside stops the write.
  if (!change.damage.empty()) {
    fs::path file = engines_dir / "installed.json";
    auto kept = set_aside_unreadable(file);
    if (!kept) return std::move(kept).take_error();
    log::warn(log::kCoreTarget, "kept the unreadable " + path_text(file) + " as " +
                                    path_text(*kept) + " (" + change.damage + ")");
  }
  return write_installed_index(engines_dir, change.index);
}

Status write_installed_index(const fs::path& engines_dir, const InstalledEnginesIndex& index) {
  // Missing parents are made too, each with 0777 before the file-creation mask.
  std::error_code made;
  fs::create_directories(engines_dir, made);
  // `create_directories` reports false when the folder already exists, so the result is checked
  // with `is_directory`; a plain file at that path becomes not_a_directory.
  if (!made && !fs::is_directory(engines_dir, made)) {
    made = std::make_error_code(std::errc::not_a_directory);
  }
  if (made) return fail("cannot create " + path_text(engines_dir) + ": " + made.message());
  auto text = strict_json::pretty(ordered_json(index));
  if (!text) return fail("cannot serialise the engine index: " + text.error());
  fs::path file = engines_dir / "installed.json";
  if (auto written = replace_file(file, *text); !written) {
    return fail("cannot write " + path_text(file) + ": " + written.error());
  }
  return {};
}

Result<std::vector<InstalledEngine>> read_installed_engines_in(const fs::path& engines_dir) {
  auto index = read_installed_index(engines_dir);
  std::vector<InstalledEngine> engines;
  if (index) {
    for (const auto& ref : index->engines) {
      engines.push_back(inspect_installed_engine(engines_dir, ref));
    }
    return engines;
  }
  // A damaged index runs none of them: each is listed to be repaired (installed again) or
  // removed, either of which writes a sound index. Each carries the damage, so the list tells
  // it and the log need not (the engine list logs it once when it is read).
  for (const auto& ref : found_version_folders(engines_dir).engines) {
    InstalledEngine engine = inspect_installed_engine(engines_dir, ref);
    // Even an engine whose files are whole stays unusable while the index is damaged.
    engine.usable = false;
    engine.problem = index.error();
    engines.push_back(std::move(engine));
  }
  return engines;
}

Result<std::vector<InstalledEngine>> read_installed_engines() {
  auto dir = installed_engines_dir();
  if (!dir) return std::move(dir).take_error();
  return read_installed_engines_in(*dir);
}

}  // namespace kr
