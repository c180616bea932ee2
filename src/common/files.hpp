#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kr {

// The whole file as UTF-8 text. The failure text is the system's error, a note that the file
// is not UTF-8, or one that it holds more than `limit` bytes; callers put the path in front.
Result<std::string> read_utf8_file(const std::filesystem::path& file, std::size_t limit = SIZE_MAX);

// Replaces the file's contents so that a reader sees either the old bytes or the new ones,
// never a mix: the text goes to a fresh file in the same folder, is flushed to disk, and is
// renamed over the old file. A symbolic link is kept: its target is replaced. The failure text
// is the system's error; nothing is left behind on failure.
Status replace_file(const std::filesystem::path& file, std::string_view contents);

// True when the path names an existing regular file (following links).
bool regular_file_exists(const std::filesystem::path& path);

}  // namespace kr
