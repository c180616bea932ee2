/*
 * Two read-only commands that run on the event loop. One reports the current and default engines
 * folders, and the other lists the engines the index names. Each passes any read failure straight
 * back.
 */
#include "engines/installed_engine_commands.hpp"

#include "engines/engines_location.hpp"
#include "engines/installed_index.hpp"

namespace kr {

CommandTable installed_engine_commands() {
  return {
      {"engines_directory", Runs::EventLoop,
       [](const Args&, App&) -> CommandResult {
         auto location = engines_location();
         if (!location) return std::move(location).take_error();
         return CommandValue(*location);
       }},
      {"list_installed_engines", Runs::EventLoop,
       [](const Args&, App&) -> CommandResult {
         auto engines = read_installed_engines();
         if (!engines) return std::move(engines).take_error();
         return CommandValue(*engines);
       }},
  };
}

}  // namespace kr
