#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "common/result.hpp"

namespace kr {

// The whole file as UTF-8 text. The failure text is the system's error, a note that the file
// is not UTF-8, or one that it holds more than `limit` bytes; callers put the path in front.
Result<std::string> read_utf8_file(const std::filesystem::path& file, std::size_t limit = SIZE_MAX);

// Replaces the file's contents so that a reader sees either the old bytes or the new ones,
// never a mix: the text goes to a fresh file in the same folder, is flushed to disk, and is
// renamed over the old file. A symbolic link to a regular file is kept: its target is
// replaced. A path that is neither missing nor a regular file or a link to one is refused
// ("it is not a regular file", "it is a link to {target}, which is not a regular file", "it is
// a link that leads to no file ({error})"). Otherwise the failure text is the system's error;
// nothing is left behind on failure.
Status replace_file(const std::filesystem::path& file, std::string_view contents);

// Moves a file that could not be read out of the way before it is written over, so that what
// it held is not lost: to `{file}.invalid`, or, when an earlier one is kept there already, to
// the first free `{file}.invalid.N`. Answers where it went. Failure: "cannot keep {file} as
// {kept}: {system error}".
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& file);

// Writes every byte to the descriptor, going on after interruptions; false with errno set.
bool write_all(int fd, std::string_view bytes);

// A path as UTF-8 text for messages, ill-formed bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The system's description of an error followed by its number: "No such file or directory (2)".
std::string system_error_text(const std::error_code& error);
std::string system_error_text(int errno_value);

// The process's file-creation mask, read without changing it (umask(2) would change it for
// every thread for a moment).
mode_t file_creation_mask();

// Creates the folder and any missing parents; a path that exists as something other than a
// folder fails too. The failure text is "cannot create {path}: {system error}".
Status create_folder_tree(const std::filesystem::path& folder);

// True when the path names an existing regular file (following links).
bool regular_file_exists(const std::filesystem::path& path);

}  // namespace kr
