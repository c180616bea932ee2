#include "update/update_commands.hpp"

#include "update/app_update.hpp"

namespace kr {

// Holds the one command, app_update. It checks this build's version against app_releases_url() and
// returns any failure text unchanged.
CommandTable update_commands() {
  return {
      {"app_update", Runs::Task,
       [](const Args&, App& app) -> CommandResult {
         auto update = check_for_update(app.build().version, app_releases_url());
         if (!update) return std::move(update).take_error();
         return CommandValue(*update);
       }},
  };
}

}  // namespace kr
