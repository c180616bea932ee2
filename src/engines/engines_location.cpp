/*
 * Finds the engines folder and compares paths by their parts. The folder is the `engines_dir`
 * setting when it is not blank after trimming, else `engines` under the family folder.
 * `engines_location` pairs the current and default folders and flags whether they match, and
 * `to_json` writes that for the interface. `same_path` and `is_within` both reduce each path to
 * the list `components` builds and compare the lists.
 */
#include "engines/engines_location.hpp"

#include "common/directories.hpp"
#include "common/text.hpp"
#include "prefs/settings.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

// The resolved path as its named components, without the empty ones that repeated or
// trailing separators leave.
std::vector<fs::path> components(const fs::path& path) {
  fs::path bare = path;
  while (!bare.has_filename() && bare.has_relative_path()) bare = bare.parent_path();
  std::vector<fs::path> parts;
  for (const auto& part : resolved(bare)) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

}  // namespace

Result<fs::path> default_engines_dir() {
  auto family = family_dir();
  if (!family) return family;
  return *family / "engines";
}

Result<fs::path> installed_engines_dir() {
  AppSettings settings = read_settings();
  if (settings.engines_dir) {
    std::string chosen = trimmed(*settings.engines_dir);
    if (!chosen.empty()) return fs::path(chosen);
  }
  return default_engines_dir();
}

bool same_path(const fs::path& a, const fs::path& b) {
  return components(a) == components(b);
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto in = components(inner);
  auto out = components(outer);
  // Whole components are compared, so "/a/bc" is not within "/a/b", though its text starts with
  // it.
  return in.size() >= out.size() && std::equal(out.begin(), out.end(), in.begin());
}

void to_json(nlohmann::ordered_json& out, const EnginesLocation& location) {
  out = nlohmann::ordered_json{{"path", utf8_lossy(location.path.string())},
                               {"defaultPath", utf8_lossy(location.default_path.string())},
                               {"isDefault", location.is_default}};
}

Result<EnginesLocation> engines_location() {
  auto current = installed_engines_dir();
  if (!current) return std::move(current).take_error();
  auto fallback = default_engines_dir();
  if (!fallback) return std::move(fallback).take_error();
  return EnginesLocation{*current, *fallback, same_path(*current, *fallback)};
}

}  // namespace kr
