#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/result.hpp"

// Unpacking a release's zip archive into a folder.
namespace kr {

// Where an entry name lands below the unpacking folder: "/" and "\" both separate, leading
// drive and root parts and "." parts are dropped, ".." takes away the part before it. None for
// a name that would climb out or holds a NUL byte.
std::optional<std::filesystem::path> entry_target(std::string_view name);

// Unpacked bytes beyond this are refused, so that no archive fills the disk.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{4} << 30;

// Unpacks every entry (stored, deflate or Zstandard; an encrypted one is unreadable) into the
// folder, in central-directory order, calling `entry_done(done, total)` after each. A file
// keeps only the permission bits its entry records, less the file-creation mask; a link is
// written as a file holding its text. Failures: "cannot open {archive}: {}", "{archive} is not
// a readable zip archive: {}", "cannot read entry {i} of {archive}: {}", "the archive entry
// {quoted name} would be written outside the install directory", "cannot create {}: {}",
// "cannot write {}: {}", "cannot set the mode of {}: {}", and "{archive} unpacks to more than
// 4 GiB, so it was not installed".
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const std::function<void(std::uint64_t, std::uint64_t)>& entry_done);

}  // namespace kr
