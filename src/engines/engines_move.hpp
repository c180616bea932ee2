#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

// Moving the engines folder so that a kill at any moment leaves one whole copy in use.
//
// The move writes a marker file of its own (`engines-move.json` in the application data
// directory) before it touches a file, and rewrites it as it goes; start-up reads it and
// finishes or undoes the move. Across file systems the folder is copied into a staging folder
// (a sibling of the target, or inside the target when that is an existing empty folder, a
// mount point say), the copy is flushed to disk, moved into place, the preference is stored,
// and only then is the old folder deleted.
namespace kr {

// The staging folder's name inside an existing target; it belongs to the program alone.
inline constexpr char kMoveStagingName[] = ".korvane-move";

// Moves the engines folder from `source` to `target` (absent, or an empty folder) and stores
// `preference` as `engines_dir`. The caller has checked the target and holds the engines
// folder's lock. A link given as the source (with or without a trailing separator) is
// resolved once, so the folder it names is what moves. On failure nothing has moved and the
// preference is unchanged.
Status move_engines_folder(const std::filesystem::path& source, const std::filesystem::path& target,
                           const std::optional<std::string>& preference);

// At start-up, before the engine list is read: finishes a move that had its complete copy in
// place, or undoes one that had not, as its marker says. Never fails; what it does is logged.
void settle_interrupted_move();

}  // namespace kr
