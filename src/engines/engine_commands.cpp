/*
 * Builds the table of engine commands that the runtime dispatches by name. Each entry pairs a name
 * with where it runs and a handler that reads its arguments, looks up the app's "supervisor" state
 * and returns a value or an error; three run on the event loop, while engine_request runs as a
 * task.
 */
#include "engines/engine_commands.hpp"

#include "engines/supervisor.hpp"
#include "prefs/settings.hpp"

namespace kr {

CommandTable engine_commands() {
  return {
      {"list_engines", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         return CommandValue(require_state<Supervisor>(app, args, "supervisor")->list_engines());
       }},
      {"engine_source", Runs::EventLoop,
       [](const Args&, App&) -> CommandResult { return CommandValue(engine_source()); }},
      {"set_use_dev_engine_file", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         bool on = args.boolean("useDevFile");
         auto supervisor = require_state<Supervisor>(app, args, "supervisor");
         // The setting is saved before the supervisor reloads, so a failed write returns its error
         // and reload is never reached.
         auto written = update_settings([on](AppSettings& s) { s.use_dev_engine_file = on; });
         if (!written) return std::move(written).take_error();
         supervisor->reload();
         return CommandValue(engine_source());
       }},
      // The task's own thread is a thread of the pool for blocking work, so the request
      // waits there; a failure that escapes it becomes the task failure text.
      {"engine_request", Runs::Task,
       [](const Args& args, App& app) -> CommandResult {
         auto engine_id = args.text("engineId");
         auto method = args.text("method");
         auto params = args.optional_value("params");
         auto same_process_as = args.optional_text("sameProcessAs");
         auto supervisor = require_state<Supervisor>(app, args, "supervisor");
         auto result =
             supervisor->request(engine_id, app, method, std::move(params), same_process_as);
         // The supervisor's error is returned as it stands; a value is moved into the command
         // result.
         if (!result) return std::move(result).take_error();
         return CommandValue(std::move(*result));
       },
       "engine task failed: {}"},
  };
}

}  // namespace kr
