#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/credentials.hpp"
#include "account/error.hpp"
#include "account/flow.hpp"
#include "account/token.hpp"

// The account component: sign-in to an OpenID Connect provider with PKCE through the system
// browser, the signed-in session for the rest of the run, a current access token, and
// sign-out. It reaches the network, the keyring and the browser only through its three
// interfaces. Each run starts signed out: a refresh token an earlier run left in the keyring
// does not restore a session.
namespace kr::account {

struct AccountConfig {
  std::string authority;
  std::string client_id;
};

// Who is signed in.
struct AccountSession {
  std::string sub;
  std::string display_name;
  // Empty when the profile has none.
  std::string email;
};

struct SessionState {
  AccountSession session;
  std::string access_token;
  std::string token_endpoint;
  std::optional<std::string> revocation_endpoint;
  Instant expires_at;
};

// The name to show: the trimmed name, else the trimmed email, else "Korvane account".
std::string display_name(const std::optional<std::string>& name,
                         const std::optional<std::string>& email);

class Account {
 public:
  // The real parts: the web client, the desktop keyring, the loopback redirect. Touches none
  // of them yet.
  static std::unique_ptr<Account> connect(AccountConfig config);

  Account(AccountConfig config, std::unique_ptr<AccountNetwork> network,
          std::unique_ptr<CredentialStore> credentials, std::unique_ptr<AuthorizationFlow> flow);

  // Who is signed in, at once: from a copy kept apart from the session, so that it never
  // waits for a sign-out or a refresh that holds the session across the network or keyring.
  std::optional<AccountSession> current() const;

  // The whole interactive sign-in; blocks for as long as the user takes in the browser (at
  // most 300 s of waiting, plus the requests). A failure changes nothing.
  AccountResult<AccountSession> sign_in();

  // Ends the session (always, whatever the result): revokes the refresh token where the
  // provider allows it (failures only logged), then deletes the keyring entry, whose failure
  // is the result.
  AccountResult<void> sign_out();

  // An access token with more than 60 s of life left, refreshed first when needed; the
  // session stays locked through the refresh.
  AccountResult<std::string> access_token();

 private:
  void publish(std::optional<AccountSession> identity);

  AccountConfig config_;
  std::unique_ptr<AccountNetwork> network_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<AuthorizationFlow> flow_;
  std::mutex session_mutex_;
  std::optional<SessionState> session_;
  // Guards only the copy of the identity that `current` answers; never held across I/O.
  mutable std::mutex identity_mutex_;
  std::optional<AccountSession> identity_;
};

}  // namespace kr::account
