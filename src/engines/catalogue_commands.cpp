/*
 * Registers one command that runs as a task. It fetches the catalogue from the configured address,
 * reads the installed engines, and builds the view for this platform. The first failure becomes
 * the command's failure.
 */
#include "engines/catalogue_commands.hpp"

#include "common/platform.hpp"
#include "engines/catalogue.hpp"
#include "engines/installed_index.hpp"

namespace kr {

CommandTable catalogue_commands() {
  return {
      {"fetch_engine_catalogue", Runs::Task,
       [](const Args&, App&) -> CommandResult {
         auto url = catalogue_url();
         auto catalogue = fetch_catalogue_document(url);
         if (!catalogue) return std::move(catalogue).take_error();
         auto installed = read_installed_engines();
         if (!installed) return std::move(installed).take_error();
         return CommandValue(build_catalogue_view(url, kPlatformKey, *catalogue, *installed));
       }},
  };
}

}  // namespace kr
