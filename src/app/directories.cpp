/*
 * Finds the program's data directories from the environment and moves data from the older per-app
 * directory into the new layout. Paths come from XDG_DATA_HOME, then HOME, with KR_APP_DIR able to
 * override the app directory. The migration never overwrites: it skips targets that exist and
 * renames with RENAME_NOREPLACE, reporting each move as a line.
 */
#include "app/directories.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/text.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  // An unset and an empty variable both count as absent.
  return value && *value ? value : nullptr;
}

// Renames without ever replacing what is at the target: a file that appeared there since we
// looked stays, and the rename fails instead.
bool rename_no_replace(const fs::path& from, const fs::path& to, std::string& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  error = std::strerror(errno);
  return false;
}

bool present(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present; an error counts as
  // absent.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

Result<fs::path> local_data_dir() {
  // A relative value is ignored and the next source tried.
  if (const char* data_home = env("XDG_DATA_HOME"); data_home && fs::path(data_home).is_absolute()) {
    return fs::path(data_home);
  }
  if (const char* home = env("HOME"); home && fs::path(home).is_absolute()) {
    return fs::path(home) / ".local" / "share";
  }
  return fail("unknown path");
}

Result<fs::path> family_dir() {
  auto base = local_data_dir();
  if (!base) return fail("no local data dir: " + base.error());
  return *base / "Korvane";
}

Result<fs::path> app_dir() {
  fs::path dir;
  // Surrounding whitespace is trimmed, so a value of blanks only falls back to the family
  // directory.
  std::string from_env = trimmed(std::getenv("KR_APP_DIR") ? std::getenv("KR_APP_DIR") : "");
  if (!from_env.empty()) {
    dir = from_env;
  } else {
    auto family = family_dir();
    if (!family) return family;
    dir = *family / "Desktop";
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    // A path that exists as a file gives no error from create_directories, so that case is named
    // explicitly.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return fail("cannot create " + dir.string() + ": " + ec.message());
  }
  return dir;
}

Result<fs::path> platform_app_data_dir() {
  auto base = local_data_dir();
  if (!base) return base;
  return *base / kAppIdentifier;
}

Result<fs::path> platform_log_dir() {
  auto base = platform_app_data_dir();
  if (!base) return base;
  return *base / "logs";
}

fs::path resolved(const fs::path& path) {
  fs::path current = path;
  std::vector<fs::path> set_aside;
  for (;;) {
    std::error_code ec;
    // Canonicalises the longest prefix that exists, then appends the missing tail: for "/x/new/f"
    // with only /x existing and linked to /data/x, the result is "/data/x/new/f".
    fs::path canonical = fs::canonical(current, ec);
    if (!ec) {
      for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) canonical /= *it;
      return canonical;
    }
    fs::path name = current.filename();
    fs::path parent = current.parent_path();
    // At the root, at "..", or with no parent left, the path is returned unchanged.
    if (name.empty() || name == ".." || parent.empty() || parent == current) return path;
    set_aside.push_back(name);
    current = parent;
  }
}

std::vector<MoveOutcome> migrate_legacy_app_data() {
  std::vector<MoveOutcome> lines;
  auto old_dir = platform_app_data_dir();
  std::error_code ec;
  if (!old_dir || !fs::is_directory(*old_dir, ec)) return lines;

  auto app = app_dir();
  auto family = family_dir();
  if (!app || !family) {
    lines.push_back({false, "cannot resolve the app directories; legacy data left where it is"});
    return lines;
  }
  // Compared component by component, without resolving links.
  if (old_dir->lexically_normal() == app->lexically_normal()) return lines;

  for (const char* item : {"store", "settings.json"}) {
    fs::path from = *old_dir / item;
    fs::path to = *app / item;
    // Only moves an item that exists and whose target is free.
    if (!present(from) || present(to)) continue;
    std::string error;
    if (rename_no_replace(from, to, error)) {
      lines.push_back({true, "moved " + std::string(item) + " into " + app->string()});
    } else {
      lines.push_back({false, "could not move " + std::string(item) + " out of " +
                                  old_dir->string() + ": " + error});
    }
  }

  fs::path engines_from = *old_dir / "engines";
  fs::path engines_to = *family / "engines";
  // The old engines directory moves to the family directory, not the app directory, and only when
  // it is a real directory and not a link to one.
  if (fs::is_directory(fs::symlink_status(engines_from, ec)) && !present(engines_to)) {
    std::error_code mk;
    fs::create_directories(*family, mk);
    std::string error;
    if (rename_no_replace(engines_from, engines_to, error)) {
      lines.push_back({true, "moved the installed engines into " + engines_to.string()});
    } else {
      lines.push_back({false, "could not move the installed engines out of " +
                                  old_dir->string() + ": " + error});
    }
  }
  return lines;
}

}  // namespace kr
