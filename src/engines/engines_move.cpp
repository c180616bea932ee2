#include "engines/engines_move.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/directories.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/unique_fd.hpp"
#include "engines/engine_folders.hpp"
#include "prefs/settings.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

// How far a move has come, as its marker records it:
// - renaming: the source is being renamed to the target (or, into an existing target, its
//   entries one by one); nothing was copied, so there is only ever one copy of each file;
// - copying: the source is being copied into the staging folder; the source is whole;
// - placing: the staging folder holds a complete copy on disk and is being moved into place.
enum class Phase { Renaming, Copying, Placing };

struct MoveRecord {
  fs::path source;
  fs::path target;
  fs::path staging;
  bool into_existing = false;
  std::optional<std::string> preference;
  Phase phase = Phase::Renaming;
};

constexpr const char* kPhaseNames[] = {"renaming", "copying", "placing"};

std::optional<Phase> phase_named(const std::string& name) {
  for (int i = 0; i < 3; ++i) {
    if (name == kPhaseNames[i]) return static_cast<Phase>(i);
  }
  return std::nullopt;
}

Result<fs::path> marker_path() {
  auto dir = app_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / "engines-move.json";
}

Status write_marker(const MoveRecord& move) {
  auto file = marker_path();
  if (!file) return std::move(file).take_error();
  nlohmann::ordered_json record{
      {"phase", kPhaseNames[static_cast<int>(move.phase)]},
      {"source", move.source.string()},
      {"target", move.target.string()},
      {"staging", move.staging.string()},
      {"intoExisting", move.into_existing},
      {"preference", move.preference ? nlohmann::ordered_json(*move.preference) : nullptr}};
  std::string text;
  try {
    text = record.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail("cannot record the move in " + path_text(*file) + ": " + e.what());
  }
  if (auto written = replace_file(*file, text); !written) {
    return fail("cannot write " + path_text(*file) + ": " + written.error());
  }
  return {};
}

Result<MoveRecord> parse_marker(const std::string& text) {
  try {
    auto record = nlohmann::json::parse(text);
    auto phase = phase_named(record.at("phase").get<std::string>());
    if (!phase) return fail("unknown phase " + record.at("phase").dump());
    MoveRecord move{record.at("source").get<std::string>(),
                    record.at("target").get<std::string>(),
                    record.at("staging").get<std::string>(),
                    record.at("intoExisting").get<bool>(),
                    std::nullopt,
                    *phase};
    if (const auto& preference = record.at("preference"); !preference.is_null()) {
      move.preference = preference.get<std::string>();
    }
    return move;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

void drop_marker() {
  auto file = marker_path();
  if (!file) return;
  std::error_code error;
  fs::remove(*file, error);
  if (error) {
    log::error(log::kCoreTarget,
               "cannot delete " + path_text(*file) + ": " + system_error_text(error));
    return;
  }
  sync_folder(file->parent_path());
}

Status store_preference(const std::optional<std::string>& preference) {
  auto written = update_settings([&](AppSettings& s) { s.engines_dir = preference; });
  if (!written) return std::move(written).take_error();
  return {};
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool is_empty_folder(const fs::path& folder) {
  std::error_code error;
  return fs::is_empty(folder, error) && !error;
}

// A rename; the system's error also goes to `cause` when one is given.
Status rename_to(const fs::path& from, const fs::path& to, std::error_code* cause = nullptr) {
  std::error_code error;
  fs::rename(from, to, error);
  if (cause) *cause = error;
  if (error) {
    return fail("cannot move " + path_text(from) + " to " + path_text(to) + ": " +
                system_error_text(error));
  }
  return {};
}

// Moves every entry of one folder into another on the same file system, one rename each; the
// entries are listed first, so that the renames never disturb the listing.
Status move_entries(const fs::path& from, const fs::path& to, std::error_code* cause = nullptr) {
  std::vector<fs::path> names;
  std::error_code error;
  fs::directory_iterator entries(from, error);
  for (auto it = entries; !error && it != fs::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename());
  }
  if (error) return fail("cannot list " + path_text(from) + ": " + system_error_text(error));
  for (const auto& name : names) {
    if (auto moved = rename_to(from / name, to / name, cause); !moved) return moved;
  }
  sync_folder(from);
  sync_folder(to);
  return {};
}

void clean_up(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) {
    log::error(log::kCoreTarget,
               "cannot clean up " + path_text(path) + ": " + system_error_text(error));
  }
}

// Takes away a copy that is not to be used: the staging folder and what was put in place.
// An existing target was empty before the move, so all it holds is the copy.
void discard_copy(const MoveRecord& move) {
  if (!move.into_existing) {
    clean_up(move.staging);
    clean_up(move.target);
    return;
  }
  std::error_code error;
  fs::directory_iterator entries(move.target, error);
  std::vector<fs::path> copied;
  for (auto it = entries; !error && it != fs::directory_iterator(); it.increment(error)) {
    copied.push_back(it->path());
  }
  for (const auto& path : copied) clean_up(path);
}

// Writes the staging copy's files and folders to disk before anything relies on them.
Status flush_copy(const fs::path& staging) {
  UniqueFd dir(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::syncfs(dir.get()) != 0) {
    return fail("cannot write " + path_text(staging) + " to disk: " + system_error_text(errno));
  }
  return {};
}

// Moves the complete staging copy into place.
Status place(const MoveRecord& move) {
  if (move.into_existing) {
    if (present(move.staging)) {
      if (auto moved = move_entries(move.staging, move.target); !moved) return moved;
      std::error_code error;
      fs::remove(move.staging, error);
      if (error) {
        return fail("cannot delete " + path_text(move.staging) + ": " + system_error_text(error));
      }
    }
    sync_folder(move.target);
    return {};
  }
  if (present(move.staging)) {
    if (auto moved = rename_to(move.staging, move.target); !moved) return moved;
    sync_folder(move.target.parent_path());
  }
  if (!present(move.target)) return fail(path_text(move.target) + " is missing");
  return {};
}

// The end of every move: the preference names the target, so the source can go.
void finish(const MoveRecord& move) {
  if (present(move.source)) {
    if (auto removed = remove_dir_all_retrying(move.source); !removed) {
      log::error(log::kCoreTarget, removed.error() + "; the engines were moved to " +
                                       path_text(move.target) + " and the rest of " +
                                       path_text(move.source) + " was left behind");
    }
  }
  drop_marker();
}

// Puts back what the rename path moved, when the preference could not be stored.
void rename_back(const MoveRecord& move) {
  Status back = move.into_existing ? move_entries(move.target, move.source)
                                   : rename_to(move.target, move.source);
  if (!back) {
    log::error(log::kCoreTarget, "cannot move the engines back from " + path_text(move.target) +
                                     " to " + path_text(move.source) + ": " + back.error());
    return;
  }
  drop_marker();
}

Status copy_into_place(MoveRecord& move) {
  move.phase = Phase::Copying;
  if (auto written = write_marker(move); !written) return written;
  auto abandon = [&](Status failure) {
    discard_copy(move);
    drop_marker();
    return failure;
  };
  if (present(move.staging)) {
    if (auto removed = remove_dir_all_retrying(move.staging); !removed) return abandon(removed);
  }
  if (auto copied = copy_tree(move.source, move.staging); !copied) return abandon(copied);
  if (auto flushed = flush_copy(move.staging); !flushed) return abandon(flushed);
  move.phase = Phase::Placing;
  if (auto written = write_marker(move); !written) return abandon(written);
  if (auto placed = place(move); !placed) return abandon(placed);
  if (auto stored = store_preference(move.preference); !stored) return abandon(stored);
  finish(move);
  return {};
}

fs::path without_trailing_separators(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

void log_settled(const MoveRecord& move, const std::string& outcome) {
  log::warn(log::kCoreTarget, "the move of the engines folder from " + path_text(move.source) +
                                  " to " + path_text(move.target) + " was interrupted; " + outcome);
}

}  // namespace

Status move_engines_folder(const fs::path& source, const fs::path& target,
                           const std::optional<std::string>& preference) {
  fs::path to = without_trailing_separators(target);
  if (!present(source)) {
    // Nothing was ever installed: the new folder only has to be there.
    if (auto made = create_folder_tree(to); !made) return made;
    return store_preference(preference);
  }
  std::error_code error;
  fs::path from = fs::canonical(source, error);
  if (error) {
    return fail("cannot read " + path_text(source) + ": " + system_error_text(error));
  }
  if (to.has_parent_path()) {
    if (auto made = create_folder_tree(to.parent_path()); !made) return made;
  }
  MoveRecord move{from, to, {}, present(to), preference, Phase::Renaming};
  move.staging = move.into_existing ? to / kMoveStagingName
                                    : to.parent_path() / (to.filename().string() + ".korvane-move");
  if (auto written = write_marker(move); !written) return written;
  std::error_code cause;
  Status renamed =
      move.into_existing ? move_entries(from, to, &cause) : rename_to(from, to, &cause);
  if (renamed) {
    if (auto stored = store_preference(preference); !stored) {
      rename_back(move);
      return stored;
    }
    finish(move);
    return {};
  }
  // Whatever an existing target took before the rename failed goes back first.
  if (move.into_existing) {
    if (auto back = move_entries(to, from); !back) {
      log::error(log::kCoreTarget, back.error());
      return renamed;
    }
  }
  log::error(log::kCoreTarget, "cannot move " + path_text(from) + " to " + path_text(to) +
                                   " in one step (" + system_error_text(cause) +
                                   "); copying instead");
  return copy_into_place(move);
}

void settle_interrupted_move() {
  auto file = marker_path();
  if (!file || !present(*file)) return;
  auto text = read_utf8_file(*file);
  auto move = text ? parse_marker(*text) : Result<MoveRecord>(fail(text.error()));
  if (!move) {
    log::error(log::kCoreTarget, "cannot read " + path_text(*file) + ": " + move.error() +
                                     "; the engines folder was left as it is");
    return;
  }
  auto roll_forward = [&](Status ready) {
    if (ready) ready = store_preference(move->preference);
    if (!ready) {
      log_settled(*move, "it could not be finished: " + ready.error());
      return;
    }
    finish(*move);
    log_settled(*move, "it has been finished");
  };
  switch (move->phase) {
    case Phase::Renaming:
      // Whole or nothing when the folder itself is renamed; into an existing folder, which was
      // empty, each entry there has been renamed from the source, on the same file system.
      if (present(move->source) && (!move->into_existing || is_empty_folder(move->target))) {
        drop_marker();
        log_settled(*move, "nothing had moved yet");
        return;
      }
      roll_forward(move->into_existing && present(move->source)
                       ? move_entries(move->source, move->target)
                       : Status{});
      return;
    case Phase::Copying:
      clean_up(move->staging);
      drop_marker();
      log_settled(*move, "it has been undone and the engines stay in " + path_text(move->source));
      return;
    case Phase::Placing:
      roll_forward(place(*move));
      return;
  }
}

}  // namespace kr
