#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the user is told when the store's server refuses a statement. The server's own text
// names its types and constraints, which mean nothing to a player, so it goes to the log and
// the page gets the program's words, chosen by the error's SQLSTATE.
namespace kr::store {

// Why a statement failed: the connection to the server was lost under it. The store runs
// such work once more on a fresh connection before anyone is told.
inline constexpr char kServerLostText[] =
    "the local store's server stopped while this was being done, and it could not be "
    "finished; try again in a moment";

// The disk under the store: out of space, or turned read-only. Either stops every write of
// the server, and then every start of it, whatever the statement or the log line.
inline constexpr char kDiskFullText[] = "the disk that holds the local store is full";
inline constexpr char kDiskReadOnlyText[] = "the disk that holds the local store is read-only";

// The disk's trouble when a text of the server's (a statement's failure, its log) names the
// system error of a full or a read-only disk.
std::optional<std::string> disk_trouble(std::string_view server_text);

// The program's text for a statement refused with `sqlstate`. The store's own refusals,
// raised by its functions (SQLSTATE P0001), are already in the program's words: `own_text`,
// their message, is kept.
std::string refusal_text(std::string_view sqlstate, std::string_view own_text);

// A server that stopped and could not be started again: the disk's trouble when the reason
// names it.
std::string restart_failure_text(std::string_view reason);

}  // namespace kr::store
