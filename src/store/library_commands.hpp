#pragma once

#include <string>

#include "common/result.hpp"
#include "runtime/command.hpp"

namespace kr {

// The library's commands: matches and saved positions through the local store (one store
// function each), and the writing of an exported text file.
CommandTable library_commands();

// Writes `contents` to the file at `path` (as received) in full or not at all: the text goes
// to a new file beside it, which then replaces the target, so a failed write leaves the
// file the user had untouched (replace_file).
Status write_text_export(const std::string& path, const std::string& contents);

}  // namespace kr
