#include "app/command_table.hpp"

#include "app/diagnostics.hpp"

namespace kr {

CommandTable command_table() {
  CommandTable table;
  auto add = [&table](CommandTable part) {
    for (auto& command : part) table.push_back(std::move(command));
  };
  add(diagnostics_commands());
  return table;
}

}  // namespace kr
