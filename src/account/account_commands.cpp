/*
 * Provides the sign-in settings and the three account commands. Each command looks up the app's
 * registered Account through require_state. account_state returns the current session as an
 * identity object, or null when no one is signed in. Sign-in and sign-out run as tasks, and an
 * Account error's text becomes the command's failure.
 */
#include "account/account_commands.hpp"

#include <cstdlib>

#include "common/text.hpp"

namespace kr {
namespace {

using account::Account;
using account::AccountSession;

std::string setting(const char* variable, const char* built_in) {
  const char* given = std::getenv(variable);
  // The variable is used only if it is valid UTF-8 and not blank, and it is returned untrimmed, so
  // "  id " passes with its blanks. An unset variable falls back to the build's value.
  if (given && is_utf8(given) && !trimmed(given).empty()) return given;
  return built_in;
}

// What the interface is told about the signed-in user, keys in this order.
CommandValue identity(const AccountSession& session) {
  CommandValue out = CommandValue::object();
  // utf8_lossy lets session fields with arbitrary bytes still reach the interface as valid text.
  out["sub"] = utf8_lossy(session.sub);
  out["name"] = utf8_lossy(session.display_name);
  out["email"] = utf8_lossy(session.email);
  return out;
}

std::shared_ptr<Account> registered(const Args& args, App& app) {
  return require_state<Account>(app, args, "account");
}

}  // namespace

std::string oidc_authority() {
  return setting("KR_OIDC_AUTHORITY", KR_DEFAULT_OIDC_AUTHORITY);
}

std::string oidc_client_id() {
  return setting("KR_OIDC_CLIENT_ID", KR_DEFAULT_OIDC_CLIENT_ID);
}

CommandTable account_commands() {
  return {
      {"account_state", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         auto session = registered(args, app)->current();
         return session ? identity(*session) : CommandValue(nullptr);
       }},
      {"account_sign_in", Runs::Task,
       [](const Args& args, App& app) -> CommandResult {
         // A build whose client id is empty fails here with a hint, before Account::sign_in is
         // ever called.
         if (trimmed(oidc_client_id()).empty()) {
           return fail(
               "Cloud sign-in is not set up for this build yet. A developer can point it at a "
               "test client with KR_OIDC_CLIENT_ID.");
         }
         auto session = registered(args, app)->sign_in();
         if (!session) return fail(session.error().text());
         return identity(*session);
       },
       "account sign-in task failed: {}"},
      {"account_sign_out", Runs::Task,
       [](const Args& args, App& app) -> CommandResult {
         auto ended = registered(args, app)->sign_out();
         if (!ended) return fail(ended.error().text());
         return CommandValue(nullptr);
       },
       "account sign-out task failed: {}"},
  };
}

}  // namespace kr
