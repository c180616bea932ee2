#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "common/result.hpp"

// Deleting, copying and moving the folders of the engines folder.
namespace kr {

// Held by every change of the engines folder, of `installed.json` and of the preference
// `engines_dir` (install, removal, relocation), so that two of them never interleave and no
// index entry or engine is lost between them.
std::mutex& engines_folder_lock();

// Deletes the folder with everything in it, trying up to 10 times 100 ms apart; a folder that
// is already gone counts as deleted (logged as a warning). Failure: "cannot delete {folder}
// after 10 attempts: {error}".
Status remove_dir_all_retrying(const std::filesystem::path& folder);

// Deletes every sub-folder of the engine folder except the version kept (left-over unpacking
// folders included). Never fails; what cannot be deleted is logged.
void remove_other_versions(const std::filesystem::path& engine_dir, const std::string& keep);

// Copies a folder tree: folders recursively, everything else as files with their contents and
// permission bits (a link as the file it points to). The first failure ends the copy.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes a folder's entries to disk; a failure is only logged (the files themselves are not
// at stake).
void sync_folder(const std::filesystem::path& folder);

// What a refused or interrupted install of the engine leaves: its unpacking folders, and its
// engine folder when nothing else is in it. Never fails; what cannot be deleted is logged.
void remove_install_leftovers(const std::filesystem::path& engines_dir, const std::string& id);

// At start-up, when no install runs: every archive in `.downloads` and what
// remove_install_leftovers takes of every engine. Never fails.
void remove_leftovers(const std::filesystem::path& engines_dir);

}  // namespace kr
