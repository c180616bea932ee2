#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "engines/engine_manifest.hpp"
#include "engines/engines_location.hpp"
#include "engines/installed_index.hpp"
#include "runtime/app.hpp"

// Installing, removing and moving engines in the engines folder.
namespace kr {

// Broadcasts one `engine:install-progress` event; never fails (a failure is logged).
void emit_install_progress(App& app, const std::string& id, const std::string& version,
                           const std::string& phase, std::uint64_t done,
                           std::optional<std::uint64_t> total);

// The release's command as a plain relative path. Failures: "{quoted} is not a path inside the
// install directory ({RootDir|CurDir|ParentDir})", "{quoted} names no file".
Result<std::filesystem::path> relative_within(const std::string& command);

// Downloads, verifies, unpacks and places one catalogue release, replacing the engine's
// other versions; answers the installed engine.
Result<InstalledEngine> install_engine(App& app, const std::string& id, const std::string& version);

// Takes one installed version out of the index, ends its processes and deletes its folder.
Status remove_engine(App& app, const std::string& id, const std::string& version);

// Moves the engines folder to the target and stores the preference (none: the default).
Result<EnginesLocation> relocate_engines(App& app, const std::filesystem::path& target,
                                         const std::optional<std::string>& preference);

// At start-up, before the engine list is read: settles a move of the folder that was
// interrupted, then deletes what refused or interrupted installs left behind.
void tidy_engines_folder();

}  // namespace kr
