/*
 * Runs sign-in, sign-out and access-token refresh for an Account over the network,
 * credential-store and browser-flow interfaces it owns. Sign-in discovers the provider, sends the
 * browser through a PKCE authorization with a random state, and exchanges the code. It checks the
 * ID token and the profile against each other and stores the refresh token, and only then installs
 * the session. `session_mutex_` guards the full session and is held across network and keyring
 * calls. `identity_mutex_` guards only the published copy, and where both are held it is taken
 * second.
 */
#include "account/lib.hpp"

#include "account/authorize.hpp"
#include "account/claims.hpp"
#include "account/pkce.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace kr::account {
namespace {

constexpr std::string_view kLogTarget = "korvane_account";

}  // namespace

// Tries the name, then the email, skipping one that is absent or empty once trimmed; with no
// usable value the fixed fallback is returned.
std::string display_name(const std::optional<std::string>& name,
                         const std::optional<std::string>& email) {
  for (const auto* given : {&name, &email}) {
    if (!*given) continue;
    auto text = trimmed(**given);
    if (!text.empty()) return text;
  }
  return "Korvane account";
}

std::unique_ptr<Account> Account::connect(AccountConfig config) {
  return std::make_unique<Account>(std::move(config), std::make_unique<HttpNetwork>(),
                                   std::make_unique<KeyringStore>(),
                                   std::make_unique<LoopbackFlow>());
}

Account::Account(AccountConfig config, std::unique_ptr<AccountNetwork> network,
                 std::unique_ptr<CredentialStore> credentials,
                 std::unique_ptr<AuthorizationFlow> flow)
    : config_(std::move(config)),
      network_(std::move(network)),
      credentials_(std::move(credentials)),
      flow_(std::move(flow)) {}

std::optional<AccountSession> Account::current() const {
  std::lock_guard lock(identity_mutex_);
  return identity_;
}

void Account::publish(std::optional<AccountSession> identity) {
  std::lock_guard lock(identity_mutex_);
  identity_ = std::move(identity);
}

AccountResult<AccountSession> Account::sign_in() {
  using enum AccountError::Kind;
  auto discovery = network_->discover(config_.authority);
  if (!discovery) return discovery.error();
  auto verifier = CodeVerifier::generate();
  auto state = random_token();
  auto pending = flow_->prepare();
  if (!pending) return pending.error();
  auto redirect_uri = (*pending)->redirect_uri();
  auto url = build_authorize_url(discovery->authorization_endpoint, config_.client_id, redirect_uri,
                                 verifier.challenge_s256(), state);
  if (!url) return url.error();
  // `obtain` consumes the pending authorization; resetting the pointer then destroys the spent
  // object before any token request.
  auto params = std::move(**pending).obtain(*url);
  pending->reset();
  if (!params) return params.error();
  // A provider-reported error is checked first, so a cancelled sign-in reports BrowserIncomplete
  // even when its state is missing.
  if (params->error) {
    // The provider's words, from outside: kept short, and never carrying this sign-in's secrets.
    return account_error(
        BrowserIncomplete,
        shown_body(params->error_description.value_or(*params->error), {state, verifier.text()}));
  }
  if (!params->state || !same_secret(*params->state, state)) {
    return account_error(StateMismatch);
  }
  if (!params->code) return account_error(MissingCode);

  auto tokens = network_->exchange_code(
      discovery->token_endpoint, {*params->code, redirect_uri, config_.client_id, verifier.text()});
  if (!tokens) return tokens.error();
  if (!tokens->id_token) return account_error(MissingIdToken);
  // The profile's `sub` must later equal this subject, which comes from an ID token whose issuer
  // and audience have already been checked.
  auto subject = parse_id_token_subject(*tokens->id_token, discovery->issuer, config_.client_id);
  if (!subject) return subject.error();
  if (!tokens->refresh_token) return account_error(MissingRefreshToken);
  auto profile = network_->fetch_userinfo(discovery->userinfo_endpoint, tokens->access_token);
  if (!profile) return profile.error();
  if (profile->sub != *subject) return account_error(SubjectMismatch);

  AccountSession session{*subject, display_name(profile->name, profile->email),
                         profile->email.value_or("")};
  // Stored before the session is installed, so a keyring failure fails the sign-in and leaves no
  // session behind.
  if (auto stored = credentials_->store_refresh_token(*subject, *tokens->refresh_token); !stored) {
    return stored.error();
  }
  SessionState signed_in{session, tokens->access_token, discovery->token_endpoint,
                         discovery->revocation_endpoint, expiry_from_now(tokens->expires_in)};
  {
    // Replacing the session and publishing the identity under one lock keeps a concurrent sign-out
    // from landing between the two.
    std::lock_guard lock(session_mutex_);
    session_ = std::move(signed_in);
    publish(session);
  }
  return session;
}

AccountResult<void> Account::sign_out() {
  std::lock_guard lock(session_mutex_);
  // A moved-from optional stays engaged, so the explicit reset is what actually ends the session.
  auto ended = std::move(session_);
  session_.reset();
  publish(std::nullopt);
  // Without a session, nothing is revoked or deleted, and the call succeeds.
  if (!ended) return {};
  const auto& subject = ended->session.sub;
  if (ended->revocation_endpoint) {
    auto token = credentials_->load_refresh_token(subject);
    // A failed read only skips revocation, and a missing entry skips it silently; the deletion
    // below runs in both cases.
    if (!token) {
      log::warn(kLogTarget,
                "could not read the refresh token to revoke it at sign-out; deleting it locally "
                "anyway: " +
                    token.error().text());
    } else if (*token) {
      auto revoked = network_->revoke(*ended->revocation_endpoint, {**token, config_.client_id});
      if (!revoked) {
        log::warn(kLogTarget,
                  "could not revoke the refresh token at sign-out; deleting it locally anyway: " +
                      revoked.error().text());
      }
    }
  }
  return credentials_->delete_refresh_token(subject);
}

AccountResult<std::string> Account::access_token() {
  using enum AccountError::Kind;
  std::lock_guard lock(session_mutex_);
  if (!session_) return account_error(NotSignedIn);
  if (!needs_refresh(session_->expires_at, Instant::clock::now())) return session_->access_token;
  const auto& subject = session_->session.sub;
  auto stored = credentials_->load_refresh_token(subject);
  if (!stored) return stored.error();
  if (!*stored) return account_error(MissingRefreshToken);
  auto tokens = network_->refresh(session_->token_endpoint, {**stored, config_.client_id});
  if (!tokens) return tokens.error();
  // The new access token and expiry are kept even if storing a rotated refresh token then fails.
  session_->access_token = tokens->access_token;
  session_->expires_at = expiry_from_now(tokens->expires_in);
  if (tokens->refresh_token) {
    if (auto kept = credentials_->store_refresh_token(subject, *tokens->refresh_token); !kept) {
      return kept.error();
    }
  }
  return session_->access_token;
}

}  // namespace kr::account
