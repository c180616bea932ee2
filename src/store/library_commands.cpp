#include "store/library_commands.hpp"

#include "common/files.hpp"
#include "common/text.hpp"
#include "store/local_store.hpp"

namespace kr {
namespace {

// The desktop program has one local owner of saved positions.
constexpr char kLocalOwner[] = "00000000-0000-0000-0000-000000000000";
constexpr int kMatchListLimit = 200;

using ArgsPtr = std::shared_ptr<const Args>;

std::shared_ptr<LocalStore> store_of(const Args& args, App& app) {
  return require_state<LocalStore>(app, args, "store");
}

// A statement's parameters from the call's arguments, read on the store's thread; a missing
// or mistyped argument is the call's failure.
template <class Read>
LocalStore::ParamsMaker params_of(ArgsPtr args, Read read) {
  return [args = std::move(args), read]() -> Result<store::Params> {
    try {
      return read(*args);
    } catch (const ArgumentError& e) {
      return fail(e.what());
    }
  };
}

// Runs a statement whose rows are of no use to the interface.
template <class Read>
void run(ArgsPtr args, App& app, const char* sql, Read read, Reply reply) {
  auto store = store_of(*args, app);
  store->submit(sql, params_of(std::move(args), read),
                [reply = std::move(reply)](Result<store::Rows> rows) {
                  reply(rows ? CommandResult(CommandValue(nullptr))
                             : CommandResult(std::move(rows).take_error()));
                });
}

// A document or list from a store function; a NULL list is the empty list.
void list(ArgsPtr args, App& app, const char* sql, store::Params params, Reply reply) {
  auto store = store_of(*args, app);
  store->submit_json(sql, params_of(std::move(args), [params](const Args&) { return params; }),
                     [reply = std::move(reply)](Result<std::optional<nlohmann::json>> value) {
                       if (!value) return reply(std::move(value).take_error());
                       reply(*value ? CommandValue(std::move(**value)) : CommandValue::array());
                     });
}

}  // namespace

Status write_text_export(const std::string& path, const std::string& contents) {
  if (auto written = replace_file(path, contents); !written) {
    return fail("could not write " + path + ": " + written.error());
  }
  return {};
}

// The store commands hand their statement to the store's thread and reply from there, so
// the window goes on while the store works; the store keeps the order they arrived in.
CommandTable library_commands() {
  return {
      deferred_command("list_positions",
                       [](ArgsPtr args, App& app, Reply reply) {
                         list(std::move(args), app, "SELECT position_list($1)", {kLocalOwner},
                              std::move(reply));
                       }),
      deferred_command(
          "save_position",
          [](ArgsPtr args, App& app, Reply reply) {
            run(
                std::move(args), app, "SELECT position_save($1, $2, $3, $4, $5, $6, $7)",
                [](const Args& a) {
                  auto notes = a.optional_text("notes");
                  return store::Params{
                      kLocalOwner,       a.text("id"),
                      a.text("name"),    a.text("positionId"),
                      a.text("matchId"), notes ? nlohmann::json(*notes) : nlohmann::json(),
                      a.text("now")};
                },
                std::move(reply));
          }),
      deferred_command("delete_position",
                       [](ArgsPtr args, App& app, Reply reply) {
                         run(
                             std::move(args), app, "SELECT position_delete($1, $2)",
                             [](const Args& a) {
                               return store::Params{kLocalOwner, a.text("id")};
                             },
                             std::move(reply));
                       }),
      // The document is read from the page's text and written back as compact text on the
      // store's thread: for a long match that is most of the command's own work.
      deferred_command("save_match",
                       [](ArgsPtr args, App& app, Reply reply) {
                         run(
                             std::move(args), app, "SELECT match_save($1::jsonb)",
                             [](const Args& a) { return store::Params{a.value("doc").dump()}; },
                             std::move(reply));
                       }),
      deferred_command("list_matches",
                       [](ArgsPtr args, App& app, Reply reply) {
                         list(std::move(args), app, "SELECT match_list($1)", {kMatchListLimit},
                              std::move(reply));
                       }),
      deferred_command("load_match",
                       [](ArgsPtr args, App& app, Reply reply) {
                         auto store = store_of(*args, app);
                         // Read with the parameters, on the store's thread, before the answer needs
                         // it.
                         auto id = std::make_shared<std::string>();
                         store->submit_json("SELECT match_load($1)",
                                            params_of(std::move(args),
                                                      [id](const Args& a) {
                                                        *id = a.text("id");
                                                        return store::Params{*id};
                                                      }),
                                            [id, reply = std::move(reply)](
                                                Result<std::optional<nlohmann::json>> doc) {
                                              if (!doc) return reply(std::move(doc).take_error());
                                              if (!*doc)
                                                return reply(fail("match " + *id + " not found"));
                                              reply(CommandValue(std::move(**doc)));
                                            });
                       }),
      deferred_command("delete_match",
                       [](ArgsPtr args, App& app, Reply reply) {
                         run(
                             std::move(args), app, "SELECT match_delete($1)",
                             [](const Args& a) { return store::Params{a.text("id")}; },
                             std::move(reply));
                       }),
      {"write_text_export", Runs::EventLoop,
       [](const Args& args, App&) -> CommandResult {
         auto path = args.text("path");
         auto contents = args.text("contents");
         if (trimmed(path).empty()) return fail("no file was chosen");
         auto written = write_text_export(path, contents);
         if (!written) return std::move(written).take_error();
         return CommandValue(nullptr);
       }},
  };
}

}  // namespace kr
