/*
 * Builds a table of four commands that run as tasks: installing and removing one engine by id and
 * version, and moving the engines folder to a chosen path or back to the default. Each handler
 * unwraps its call's result, passing an error up unchanged or wrapping the value, and each entry
 * ends with a text that words the task's failure.
 */
#include "engines/install_commands.hpp"

#include "common/text.hpp"
#include "engines/engine_install.hpp"

namespace kr {

CommandTable install_commands() {
  return {
      {"install_engine", Runs::Task,
       [](const Args& args, App& app) -> CommandResult {
         auto installed = install_engine(app, args.text("id"), args.text("version"));
         if (!installed) return std::move(installed).take_error();
         return CommandValue(*installed);
       },
       "the install task failed: {}"},
      {"remove_engine", Runs::Task,
       [](const Args& args, App& app) -> CommandResult {
         auto removed = remove_engine(app, args.text("id"), args.text("version"));
         if (!removed) return std::move(removed).take_error();
         return CommandValue(nullptr);
       },
       "the uninstall task failed: {}"},
      {"set_engines_directory", Runs::Task,
       [](const Args& args, App& app) -> CommandResult {
         auto path = trimmed(args.text("path"));
         // A path that is blank after trimming is refused before anything moves.
         if (path.empty()) return fail("no folder was chosen");
         auto location = relocate_engines(app, path, path);
         if (!location) return std::move(location).take_error();
         return CommandValue(*location);
       },
       "the move task failed: {}"},
      {"use_default_engines_directory", Runs::Task,
       [](const Args&, App& app) -> CommandResult {
         auto target = default_engines_dir();
         if (!target) return std::move(target).take_error();
         // No preference is passed here, whereas set_engines_directory passes the chosen text as
         // both the target and the preference.
         auto location = relocate_engines(app, *target, std::nullopt);
         if (!location) return std::move(location).take_error();
         return CommandValue(*location);
       },
       "the move task failed: {}"},
  };
}

}  // namespace kr
