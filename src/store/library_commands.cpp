#include "store/library_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "store/local_store.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;

// The desktop program has one local owner of saved positions.
constexpr char kLocalOwner[] = "00000000-0000-0000-0000-000000000000";
constexpr int kMatchListLimit = 200;

std::shared_ptr<LocalStore> store_of(const Args& args, App& app) {
  return require_state<LocalStore>(app, args, "store");
}

// Runs a statement whose rows are of no use to the interface.
CommandResult run(LocalStore& store, const char* sql, const store::Params& params) {
  auto rows = store.query(sql, params);
  if (!rows) return std::move(rows).take_error();
  return CommandValue(nullptr);
}

// A document or list from a store function; a NULL list is the empty list.
CommandResult list(LocalStore& store, const char* sql, const store::Params& params) {
  auto value = store.json(sql, params);
  if (!value) return std::move(value).take_error();
  return *value ? CommandValue(**value) : CommandValue::array();
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::string random_suffix() {
  std::random_device source;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kDigits[source() % 16];
  return suffix;
}

Status write_all(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t wrote = write(fd, contents.data() + done, contents.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    done += static_cast<size_t>(wrote);
  }
  if (fsync(fd) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace

Status write_text_export(const std::string& path, const std::string& contents) {
  auto failure = [&path](const std::string& reason) {
    return fail("could not write " + path + ": " + reason);
  };
  // A link chosen in the save dialog is written through, as a plain write would.
  std::error_code ec;
  fs::path target = path;
  if (fs::symlink_status(path, ec).type() == fs::file_type::symlink) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return failure(ec.message());
  }
  struct stat existing;
  bool replaces = stat(target.c_str(), &existing) == 0;

  fs::path partial;
  int fd = -1;
  do {
    partial = target.string() + ".partial-" + random_suffix();
    fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return failure(std::strerror(errno));
  if (replaces) fchmod(fd, existing.st_mode & 07777);
  auto written = write_all(fd, contents);
  if (close(fd) != 0 && written) written = fail(std::strerror(errno));
  if (written) {
    fs::rename(partial, target, ec);
    if (!ec) return {};
    written = fail(ec.message());
  }
  fs::remove(partial, ec);
  return failure(written.error());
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
