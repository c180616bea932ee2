#include "engines/engine_folders.hpp"

#include <thread>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "engines/engines_location.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

constexpr int kRemoveAttempts = 10;
constexpr auto kRemovePause = std::chrono::milliseconds(100);

Status create_all(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && !fs::is_directory(folder, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return fail("cannot create " + path_text(folder) + ": " + system_error_text(error));
  return {};
}

}  // namespace

std::mutex& engines_folder_lock() {
  static std::mutex lock;
  return lock;
}

Status remove_dir_all_retrying(const fs::path& folder) {
  std::error_code error;
  (void)fs::symlink_status(folder, error);
  if (error) {
    log::warn(log::kCoreTarget, path_text(folder) + " was already gone");
    return {};
  }
  for (int attempt = 1;; ++attempt) {
    error.clear();
    fs::remove_all(folder, error);
    if (!error) return {};
    if (attempt == kRemoveAttempts) {
      return fail("cannot delete " + path_text(folder) + " after " +
                  std::to_string(kRemoveAttempts) + " attempts: " + system_error_text(error));
    }
    std::this_thread::sleep_for(kRemovePause);
  }
}

void remove_other_versions(const fs::path& engine_dir, const std::string& keep) {
  std::error_code error;
  fs::directory_iterator entries(engine_dir, error);
  if (error) {
    log::error(log::kCoreTarget,
               "cannot list " + path_text(engine_dir) + ": " + system_error_text(error));
    return;
  }
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) {
      log::error(log::kCoreTarget, "cannot read an entry of " + path_text(engine_dir) + ": " +
                                       system_error_text(error));
      return;
    }
    std::error_code kind;
    if (!it->is_directory(kind) || it->path().filename().string() == keep) continue;
    if (auto removed = remove_dir_all_retrying(it->path()); !removed) {
      log::warn(log::kCoreTarget,
                removed.error() + " — the superseded engine directory is still there");
    }
  }
}

Status copy_tree(const fs::path& source, const fs::path& target) {
  if (is_within(target, source)) {
    return fail(path_text(target) + " is inside " + path_text(source) +
                ", so it cannot be a copy of it");
  }
  if (auto made = create_all(target); !made) return made;
  std::error_code error;
  fs::directory_iterator entries(source, error);
  if (error) return fail("cannot list " + path_text(source) + ": " + system_error_text(error));
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) {
      return fail("cannot read an entry of " + path_text(source) + ": " + system_error_text(error));
    }
    auto type = it->symlink_status(error);
    if (error) {
      return fail("cannot read the type of " + path_text(it->path()) + ": " +
                  system_error_text(error));
    }
    fs::path destination = target / it->path().filename();
    if (fs::is_directory(type)) {
      if (auto copied = copy_tree(it->path(), destination); !copied) return copied;
      continue;
    }
    // copy_file follows a link and keeps the permission bits.
    fs::copy_file(it->path(), destination, fs::copy_options::overwrite_existing, error);
    if (error) {
      return fail("cannot copy " + path_text(it->path()) + " to " + path_text(destination) + ": " +
                  system_error_text(error));
    }
  }
  return {};
}

Status move_tree(const fs::path& source, const fs::path& target) {
  std::error_code error;
  (void)fs::symlink_status(source, error);
  if (error) return create_all(target);
  if (target.has_parent_path()) {
    if (auto made = create_all(target.parent_path()); !made) return made;
  }
  if (fs::exists(fs::symlink_status(target, error))) {
    fs::remove(target, error);
    if (error) return fail("cannot clear " + path_text(target) + ": " + system_error_text(error));
  }
  fs::rename(source, target, error);
  if (!error) return {};
  log::error(log::kCoreTarget, "cannot move " + path_text(source) + " to " + path_text(target) +
                                   " in one step (" + system_error_text(error) +
                                   "); copying instead");
  if (auto copied = copy_tree(source, target); !copied) {
    std::error_code cleared;
    fs::remove_all(target, cleared);
    if (cleared) {
      log::error(log::kCoreTarget,
                 "cannot clean up " + path_text(target) + ": " + system_error_text(cleared));
    }
    return copied;
  }
  // The copy is complete and is where the engines now live: a source that cannot be deleted
  // is only left behind, never a reason to go back.
  if (auto removed = remove_dir_all_retrying(source); !removed) {
    log::error(log::kCoreTarget, removed.error() + "; the engines were copied to " +
                                     path_text(target) + " and the rest of " + path_text(source) +
                                     " was left behind");
  }
  return {};
}

}  // namespace kr
