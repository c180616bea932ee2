/*
 * Turns a failure reported by the store's server into a sentence for the player. refusal_text
 * tests the SQLSTATE against exact codes first and then against their two-character classes, so an
 * exact code must stay above its class test. disk_trouble looks in the server's own text for the
 * system error of a full or read-only disk. Both refusal_text and restart_failure_text put that
 * answer ahead of anything else they would say.
 */
#include "store/store_errors.hpp"

namespace kr::store {
namespace {

// True when the code's first two characters are the class; for example "23505" is in class "23". A
// code shorter than two characters is compared whole.
bool in_class(std::string_view sqlstate, std::string_view klass) {
  return sqlstate.substr(0, 2) == klass;
}

}  // namespace

std::optional<std::string> disk_trouble(std::string_view server_text) {
  // The C library's texts of ENOSPC and EROFS, which the server quotes after the file it
  // could not write.
  if (server_text.find("No space left on device") != std::string_view::npos) return kDiskFullText;
  // Checked after the full-disk text, so a text naming both is reported as full.
  if (server_text.find("Read-only file system") != std::string_view::npos) {
    return kDiskReadOnlyText;
  }
  return std::nullopt;
}

std::string refusal_text(std::string_view sqlstate, std::string_view own_text) {
  if (sqlstate == "P0001") return std::string(own_text);
  // A file the server could not write: told by the system error, whatever the code (a
  // read-only disk is refused as a missing privilege, 42501).
  if (auto disk = disk_trouble(own_text)) return *disk;
  // Each exact code of class 22 must stay above the class test further down, which would otherwise
  // answer for it.
  if (sqlstate == "22001") {
    return "the local store cannot keep a text this long (a name or a note over its limit); "
           "nothing was changed";
  }
  if (sqlstate == "22P02") {
    return "the local store could not read a value it was given: an id that is not a UUID, or "
           "a number or flag written wrongly; nothing was changed";
  }
  if (sqlstate == "22003") {
    return "a number is outside the range the local store keeps; nothing was changed";
  }
  if (sqlstate == "22007" || sqlstate == "22008") {
    return "the local store could not read a date or time it was given; nothing was changed";
  }
  if (in_class(sqlstate, "22")) {
    return "the local store refused a value it was given; nothing was changed";
  }
  if (sqlstate == "21000") {
    return "what was to be stored holds one row twice (two games or turns with the same "
           "number); nothing was changed";
  }
  if (sqlstate == "23502") return "a value the local store needs is missing; nothing was changed";
  if (sqlstate == "23503") {
    return "it refers to something the local store does not hold (a game, a turn or an "
           "engine); nothing was changed";
  }
  if (sqlstate == "23505") {
    return "the local store already holds an entry with the same key; nothing was changed";
  }
  if (sqlstate == "23514") {
    return "a value is outside what the local store allows; nothing was changed";
  }
  if (in_class(sqlstate, "23")) return "it breaks a rule of the local store; nothing was changed";
  // 53100 is the server's full-disk code, so it gets the same words as a full disk found in the
  // text. It must stay above the class 53 test.
  if (sqlstate == "53100") return kDiskFullText;
  if (in_class(sqlstate, "53")) return "the local store's server ran out of memory or disk";
  if (in_class(sqlstate, "40")) return "the local store was busy with something else; try again";
  if (in_class(sqlstate, "08") || in_class(sqlstate, "57")) return kServerLostText;
  if (in_class(sqlstate, "42")) {
    return "the local store could not run a statement of this version of the program (database "
           "error " +
           std::string(sqlstate) + ")";
  }
  // Any other code is shown with its value; an empty code reads "unknown".
  return "the local store could not do this (database error " +
         std::string(sqlstate.empty() ? "unknown" : sqlstate) + ")";
}

std::string restart_failure_text(std::string_view reason) {
  return "the local store's server stopped and could not be started again: " +
         disk_trouble(reason).value_or(std::string(reason));
}

}  // namespace kr::store
