/*
 * Builds the full command table by appending, in a fixed order, the commands each component
 * contributes.
 */
#include "app/command_table.hpp"

#include "account/account_commands.hpp"
#include "diagnostics/diagnostics.hpp"
#include "engines/catalogue_commands.hpp"
#include "engines/engine_commands.hpp"
#include "engines/install_commands.hpp"
#include "engines/installed_engine_commands.hpp"
#include "peer/peer_commands.hpp"
#include "prefs/prefs_commands.hpp"
#include "store/library_commands.hpp"
#include "update/update_commands.hpp"

namespace kr {

CommandTable command_table() {
  CommandTable table;
  // Moves each command out of a component's table onto the end of the combined one, keeping their
  // order.
  auto add = [&table](CommandTable part) {
    for (auto& command : part) table.push_back(std::move(command));
  };
  add(diagnostics_commands());
  add(update_commands());
  add(prefs_commands());
  add(installed_engine_commands());
  add(engine_commands());
  add(catalogue_commands());
  add(install_commands());
  add(library_commands());
  add(peer_commands());
  add(account_commands());
  return table;
}

}  // namespace kr
