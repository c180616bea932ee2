/*
 * Handles the engines folder on disk: copying a folder tree, deleting folders with retries, and
 * clearing leftover downloads and partial installs. copy_tree recurses through copy_one_file,
 * which copies bytes and mode by hand. Removals go through remove_dir_all_retrying, which repeats
 * remove_all up to ten times; the cleanup walks log their failures instead of returning them.
 * engines_folder_lock hands out one mutex for the whole process.
 */
#include "engines/engine_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "engines/engines_location.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

// Ten attempts with nine 100 ms pauses between them make about 900 ms of waiting before a removal
// fails.
constexpr int kRemoveAttempts = 10;
constexpr auto kRemovePause = std::chrono::milliseconds(100);

// Copies one file's bytes and permission bits into a new file. Written by hand rather than
// with std::filesystem::copy_file, which reports a full disk as an input/output error.
Status copy_one_file(const fs::path& from, const fs::path& to) {
  auto failed = [&](int code) {
    return fail("cannot copy " + path_text(from) + " to " + path_text(to) + ": " +
                system_error_text(code));
  };
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return failed(errno);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return failed(errno);
  // Created owner-only (0600); the source's mode is set only after every byte is in.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.valid()) return failed(errno);
  std::vector<char> buffer(1 << 17);
  for (;;) {
    ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) break;
    if (!write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return failed(errno);
    }
  }
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits of st_mode.
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return failed(errno);
  // Checked because close can report an error that the earlier writes did not.
  if (!out.close()) return failed(errno);
  return {};
}

}  // namespace

// A function-local static, so every caller gets the same mutex.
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

// Deletes each subfolder whose name differs from keep and leaves plain files. A failed removal
// only logs a warning and the walk goes on; a failure to list stops it.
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
    // is_directory follows links, so a link to a folder counts as a folder here.
    if (!it->is_directory(kind) || it->path().filename().string() == keep) continue;
    if (auto removed = remove_dir_all_retrying(it->path()); !removed) {
      log::warn(log::kCoreTarget,
                removed.error() + " — the superseded engine directory is still there");
    }
  }
}

Status copy_tree(const fs::path& source, const fs::path& target) {
  // A target inside the source would turn up among the entries being copied, and the copy would
  // recurse into itself.
  if (is_within(target, source)) {
    return fail(path_text(target) + " is inside " + path_text(source) +
                ", so it cannot be a copy of it");
  }
  if (auto made = create_folder_tree(target); !made) return made;
  std::error_code error;
  fs::directory_iterator entries(source, error);
  if (error) return fail("cannot list " + path_text(source) + ": " + system_error_text(error));
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) {
      return fail("cannot read an entry of " + path_text(source) + ": " + system_error_text(error));
    }
    // symlink_status does not follow links, so a link to a folder goes to copy_one_file instead of
    // being copied as a tree.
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
    // Opened by name: a link is copied as the file it points to.
    if (auto copied = copy_one_file(it->path(), destination); !copied) return copied;
  }
  return {};
}

void sync_folder(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // fsync on the folder itself flushes its entries to disk; a failure is only logged.
  if (!dir.valid() || ::fsync(dir.get()) != 0) {
    log::warn(log::kCoreTarget,
              "cannot flush " + path_text(folder) + " to disk: " + system_error_text(errno));
  }
}

// Deletes the ".partial" entries of one engine's folder, for example "<id>/v2.partial", and then
// the folder itself if it is empty. A listing error ends the walk without a message.
void remove_install_leftovers(const fs::path& engines_dir, const std::string& id) {
  fs::path engine_dir = engines_dir / id;
  std::error_code error;
  fs::directory_iterator entries(engine_dir, error);
  for (auto it = entries; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (it->path().extension() != ".partial") continue;
    if (auto removed = remove_dir_all_retrying(it->path()); !removed) {
      log::error(log::kCoreTarget, removed.error());
    }
  }
  // Only an empty folder goes: one that still holds a version is left as it is.
  fs::remove(engine_dir, error);
}

// Empties ".downloads", then clears install leftovers from each engine folder whose name does not
// start with ".". A listing error ends that walk silently.
void remove_leftovers(const fs::path& engines_dir) {
  std::error_code error;
  fs::directory_iterator downloads(engines_dir / ".downloads", error);
  for (auto it = downloads; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed) {
      log::error(log::kCoreTarget,
                 "cannot delete " + path_text(it->path()) + ": " + system_error_text(removed));
    }
  }
  error.clear();
  fs::directory_iterator engines(engines_dir, error);
  // The names are gathered first and cleared afterwards, so no removal happens while the directory
  // is still being iterated.
  std::vector<std::string> ids;
  for (auto it = engines; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kind;
    auto name = it->path().filename().string();
    if (it->is_directory(kind) && !name.starts_with(".")) ids.push_back(name);
  }
  for (const auto& id : ids) remove_install_leftovers(engines_dir, id);
}

}  // namespace kr
