#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace kr {

// The folder that holds the installed engines: the preference `engines_dir` when it is set
// and not blank (trimmed, taken as given), else `engines` in the product folder. Fails only
// when the default is needed and the product folder cannot be found.
Result<std::filesystem::path> installed_engines_dir();

// `engines` in the product folder; it stays there when KR_APP_DIR moves the data directory.
Result<std::filesystem::path> default_engines_dir();

// Whether two paths name the same place once links are followed and "." and ".." are
// applied; repeated or trailing separators make no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `inner` is `outer` or lies somewhere below it, compared the same way.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Where the engines are and where they would be by default, as the interface is told.
struct EnginesLocation {
  std::filesystem::path path;
  std::filesystem::path default_path;
  bool is_default = false;
};

// Paths are written as UTF-8 text, ill-formed bytes as U+FFFD.
void to_json(nlohmann::ordered_json& out, const EnginesLocation& location);

Result<EnginesLocation> engines_location();

}  // namespace kr
