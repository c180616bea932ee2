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
// folder, in the zip reader's order, calling `entry_done(done, total)` after each. Before
// anything is written, the sizes that the entries declare are added up and checked against
// the cap and the folder's free space, and a name holding a NUL byte is refused; while
// writing, an entry that unpacks to more than it declares is stopped at once. A file keeps
// only the permission bits its entry records, less the file-creation mask; a link is written
// as a file holding its text. Failures: "cannot open {archive}: {}", "{archive} is not a
// readable zip archive: {}", "cannot read entry {i} of {archive}: {}", "the archive entry
// {quoted name} would be written outside the install directory", "cannot create {}: {}",
// "cannot write {}: {}", "cannot set the mode of {}: {}", "{archive} unpacks to more than
// 4 GiB, so it was not installed", "{archive} unpacks to {n} bytes, but only {m} bytes are
// free in {folder}, so it was not installed", "the archive entry {quoted name} unpacks to
// more than the {n} bytes it declares, so it was not installed" and "{archive} unpacks to
// more than its entries declare, so it was not installed".
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const std::function<void(std::uint64_t, std::uint64_t)>& entry_done);

}  // namespace kr
