#include "store/library_commands.hpp"

#include "common/files.hpp"
#include "common/reply_pieces.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "store/local_store.hpp"
#include "store/match_document.hpp"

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
template <class Read>
void list(ArgsPtr args, App& app, const char* sql, Read read, Reply reply) {
  auto store = store_of(*args, app);
  store->submit_json(sql, params_of(std::move(args), read),
                     [reply = std::move(reply)](Result<std::optional<nlohmann::json>> value) {
                       if (!value) return reply(std::move(value).take_error());
                       reply(*value ? CommandValue(std::move(**value)) : CommandValue::array());
                     });
}

// Work of several statements on the store's thread, its arguments read there; a missing or
// mistyped argument is the call's failure.
using StoreWork = std::function<CommandResult(store::PgDatabase&, const Args&)>;

void on_store(ArgsPtr args, App& app, StoreWork work, Reply reply) {
  auto store = store_of(*args, app);
  store->submit_work(
      [args, work, reply](store::PgDatabase& db) -> LocalStore::Answer {
        auto result = [&]() -> CommandResult {
          try {
            return work(db, *args);
          } catch (const ArgumentError& e) {
            return fail(e.what());
          }
        }();
        return [reply, result = std::move(result)]() mutable { reply(std::move(result)); };
      },
      [reply](const std::string& reason) { reply(fail(reason)); });
}

// The arguments that cannot be read as a match document, in the words the arguments' own
// reading has for them.
std::string arguments_refusal(const std::string& text, store::PartsFailure failure) {
  switch (failure) {
    case store::PartsFailure::NotAnObject:
      return "the arguments of command `save_match` are not a JSON object";
    case store::PartsFailure::NoDocument:
      return "invalid args `doc` for command `save_match`: command save_match missing required "
             "key doc";
    default: {
      auto read = strict_json::read_value(text);
      return "the message is not JSON: " + (read ? std::string("nested too deeply") : read.error());
    }
  }
}

// The document is read from the page's text as it arrives and written to the store as it is
// read. A save run again (it met a stopped server) has had some of those parts already, and
// reads the whole text from its start; arguments given as a value (from within the core) are
// written as text first.
CommandResult save_match(store::PgDatabase& db, const Args& args, bool first_run) {
  TextStream* stream = args.unread_stream();
  Status saved;
  if (stream && first_run) {
    saved = store::write_match_arguments(
        db, [stream] { return stream->next(); },
        [stream](store::PartsFailure failure) {
          // The reading may have stopped before the text ended: the message needs all of it.
          auto text = stream->whole();
          return text ? arguments_refusal(*text, failure) : text.error();
        });
  } else {
    std::string held;
    const std::string* text = args.unread_text();
    if (stream) {
      auto whole = stream->whole();
      if (!whole) return std::move(whole).take_error();
      held = std::move(*whole);
      text = &held;
    } else if (!text) {
      held = "{\"doc\":" + args.value("doc").dump() + "}";
      text = &held;
    }
    saved = store::write_match_arguments(
        db, store::whole_text(*text),
        [text](store::PartsFailure failure) { return arguments_refusal(*text, failure); });
  }
  if (!saved) return std::move(saved).take_error();
  return CommandValue(nullptr);
}

// The stored match as the reply's text, written part by part straight from its rows.
CommandResult load_match(store::PgDatabase& db, const Args& args) {
  auto id = args.text("id");
  auto written = store::write_match_reply(db, id, kReplyPieceBytes);
  if (!written) return std::move(written).take_error();
  if (!*written) return fail("match " + id + " not found");
  return written_reply(std::move(**written));
}

store::Params match_page_params(const Args& args) {
  auto saved_at = args.optional_text("afterSavedAt");
  auto id = args.optional_text("afterId");
  if (saved_at.has_value() != id.has_value()) {
    throw ArgumentError("list_matches: afterSavedAt and afterId name one row together");
  }
  auto or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
  };
  return {kMatchListLimit, or_null(saved_at), or_null(id)};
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
                         list(
                             std::move(args), app, "SELECT position_list($1)",
                             [](const Args&) { return store::Params{kLocalOwner}; },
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
      // The document is read from the page's text on the store's thread and written there as
      // its parts: for a long match that is most of the command's own work.
      reading_as_they_come(deferred_command("save_match",
                                            [](ArgsPtr args, App& app, Reply reply) {
                                              on_store(
                                                  std::move(args), app,
                                                  [runs = 0](store::PgDatabase& db,
                                                             const Args& a) mutable {
                                                    return save_match(db, a, runs++ == 0);
                                                  },
                                                  std::move(reply));
                                            })),
      // A page of the list: the first, or the one after the row named by `afterSavedAt` and
      // `afterId` (both or neither).
      deferred_command("list_matches",
                       [](ArgsPtr args, App& app, Reply reply) {
                         list(std::move(args), app, "SELECT match_list($1, $2, $3)",
                              match_page_params, std::move(reply));
                       }),
      deferred_command("load_match",
                       [](ArgsPtr args, App& app, Reply reply) {
                         on_store(std::move(args), app, load_match, std::move(reply));
                       }),
      deferred_command("stale_match_figures",
                       [](ArgsPtr args, App& app, Reply reply) {
                         list(
                             std::move(args), app, "SELECT match_stale_figures()",
                             [](const Args&) { return store::Params{}; }, std::move(reply));
                       }),
      deferred_command("write_match_figures",
                       [](ArgsPtr args, App& app, Reply reply) {
                         run(
                             std::move(args), app, "SELECT match_figures_write($1, $2::jsonb)",
                             [](const Args& a) {
                               return store::Params{a.text("id"), a.value("figures").dump()};
                             },
                             std::move(reply));
                       }),
      deferred_command("keep_grading",
                       [](ArgsPtr args, App& app, Reply reply) {
                         run(
                             std::move(args), app, "SELECT match_grading_keep($1, $2::jsonb)",
                             [](const Args& a) {
                               return store::Params{a.text("id"), a.value("grades").dump()};
                             },
                             std::move(reply));
                       }),
      deferred_command("kept_gradings",
                       [](ArgsPtr args, App& app, Reply reply) {
                         list(
                             std::move(args), app, "SELECT match_kept_gradings()",
                             [](const Args&) { return store::Params{}; }, std::move(reply));
                       }),
      deferred_command("forget_kept_grading",
                       [](ArgsPtr args, App& app, Reply reply) {
                         run(
                             std::move(args), app, "SELECT match_kept_grading_forget($1)",
                             [](const Args& a) { return store::Params{a.text("id")}; },
                             std::move(reply));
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
