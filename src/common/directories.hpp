#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace kr {

inline constexpr char kAppIdentifier[] = "com.korvane.desktop";
inline constexpr char kProductName[] = "Korvane Desktop";

// The user's local data directory: XDG_DATA_HOME when absolute, else ~/.local/share.
Result<std::filesystem::path> local_data_dir();

// The product folder `Korvane` in the local data directory. Creates nothing.
Result<std::filesystem::path> family_dir();

// The application data directory: KR_APP_DIR (trimmed) when set and not blank, else
// `Desktop` in the product folder. Created, with its parents, on every call.
Result<std::filesystem::path> app_dir();

// The platform's per-application folders derived from the application identifier.
Result<std::filesystem::path> platform_app_data_dir();
Result<std::filesystem::path> platform_log_dir();

// The canonical form of a path whose last components may not exist yet. Never fails.
std::filesystem::path resolved(const std::filesystem::path& path);

}  // namespace kr
