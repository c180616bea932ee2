/*
 * Derives where the program keeps its files from XDG_DATA_HOME or HOME: the product folder, the
 * application folder beneath it, and the per-application folders named by the identifier. Only
 * app_dir creates anything on disk.
 */
#include "common/directories.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/text.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so XDG_DATA_HOME= falls through to HOME.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

Result<fs::path> local_data_dir() {
  if (const char* data_home = env("XDG_DATA_HOME");
      data_home && fs::path(data_home).is_absolute()) {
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
  // A path that already exists as something other than a folder is reported as not_a_directory
  // when create_directories itself gave no error.
  if (ec || !fs::is_directory(dir)) {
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
  // Walks up until an ancestor exists: for /home/u/new/a.txt with only /home/u present, a.txt and
  // new are set aside, /home/u is canonicalized, and the two names are appended back in order.
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(current, ec);
    if (!ec) {
      for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) canonical /= *it;
      return canonical;
    }
    fs::path name = current.filename();
    fs::path parent = current.parent_path();
    // A trailing separator, a .. component or reaching the root ends the walk and answers the
    // input unchanged.
    if (name.empty() || name == ".." || parent.empty() || parent == current) return path;
    set_aside.push_back(name);
    current = parent;
  }
}

}  // namespace kr
