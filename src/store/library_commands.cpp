#include "store/library_commands.hpp"

#include "common/files.hpp"
#include "common/text.hpp"
#include "store/local_store.hpp"

namespace kr {
namespace {

// The desktop program has one local owner of saved positions.
constexpr char kLocalOwner[] = "00000000-0000-0000-0000-000000000000";
constexpr int kMatchListLimit = 200;

std::shared_ptr<LocalStore> store_of(const Args& args, App& app) {
  return require_state<LocalStore>(app, args, "store");
}

// Runs a statement whose rows are of no use to the interface.
CommandResult run(LocalStore& store, const char* sql, store::Params params) {
  auto rows = store.query(sql, std::move(params));
  if (!rows) return std::move(rows).take_error();
  return CommandValue(nullptr);
}

// A document or list from a store function; a NULL list is the empty list.
CommandResult list(LocalStore& store, const char* sql, store::Params params) {
  auto value = store.json(sql, std::move(params));
  if (!value) return std::move(value).take_error();
  return *value ? CommandValue(**value) : CommandValue::array();
}

}  // namespace

Status write_text_export(const std::string& path, const std::string& contents) {
  if (auto written = replace_file(path, contents); !written) {
    return fail("could not write " + path + ": " + written.error());
  }
  return {};
}

CommandTable library_commands() {
  return {
      {"list_positions", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         return list(*store_of(args, app), "SELECT position_list($1)", {kLocalOwner});
       }},
      {"save_position", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         auto notes = args.optional_text("notes");
         return run(*store_of(args, app), "SELECT position_save($1, $2, $3, $4, $5, $6, $7)",
                    {kLocalOwner, args.text("id"), args.text("name"), args.text("positionId"),
                     args.text("matchId"), notes ? nlohmann::json(*notes) : nlohmann::json(),
                     args.text("now")});
       }},
      {"delete_position", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         return run(*store_of(args, app), "SELECT position_delete($1, $2)",
                    {kLocalOwner, args.text("id")});
       }},
      {"save_match", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         return run(*store_of(args, app), "SELECT match_save($1::jsonb)",
                    {args.value("doc").dump()});
       }},
      {"list_matches", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         return list(*store_of(args, app), "SELECT match_list($1)", {kMatchListLimit});
       }},
      {"load_match", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         auto id = args.text("id");
         auto doc = store_of(args, app)->json("SELECT match_load($1)", {id});
         if (!doc) return std::move(doc).take_error();
         if (!*doc) return fail("match " + id + " not found");
         return CommandValue(**doc);
       }},
      {"delete_match", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         return run(*store_of(args, app), "SELECT match_delete($1)", {args.text("id")});
       }},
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
