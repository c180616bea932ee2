/*
 * Moves the store and the settings file from the platform's application data folder into the app
 * folder, and the engines folder into the family folder, each by a rename that never replaces an
 * existing target. Items missing at the source or already present at the target are skipped
 * without a line. Each attempted move yields one outcome, either success or the system's error
 * text. Nothing happens when the old folder is absent, is not a directory, or is the same path as
 * the app folder.
 */
#include "common/legacy_move.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/directories.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

// Renames without ever replacing what is at the target: a file that appeared there since we
// looked stays, and the rename fails instead.
bool rename_no_replace(const fs::path& from, const fs::path& to, std::string& error) {
  // With RENAME_NOREPLACE the kernel itself refuses an existing target with EEXIST, so the check
  // done in the caller cannot race with a file created in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  error = std::strerror(errno);
  return false;
}

bool present(const fs::path& path) {
  std::error_code ec;
  // Symlink status is used so that a dangling link still counts as present; a lookup error counts
  // as absent.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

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
  // The symlink status means only a real directory is moved, never a link to one.
  if (fs::is_directory(fs::symlink_status(engines_from, ec)) && !present(engines_to)) {
    std::error_code mk;
    // An error here is not reported separately; a missing family folder surfaces as the rename's
    // error.
    fs::create_directories(*family, mk);
    std::string error;
    if (rename_no_replace(engines_from, engines_to, error)) {
      lines.push_back({true, "moved the installed engines into " + engines_to.string()});
    } else {
      lines.push_back({false, "could not move the installed engines out of " + old_dir->string() +
                                  ": " + error});
    }
  }
  return lines;
}

}  // namespace kr
