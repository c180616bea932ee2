#pragma once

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

// The program's text for a statement refused with `sqlstate`. The store's own refusals,
// raised by its functions (SQLSTATE P0001), are already in the program's words: `own_text`,
// their message, is kept.
std::string refusal_text(std::string_view sqlstate, std::string_view own_text);

// A server that stopped and could not be started again.
std::string restart_failure_text(std::string_view reason);

}  // namespace kr::store
