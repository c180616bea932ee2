#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/discovery.hpp"
#include "account/error.hpp"
#include "common/http_client.hpp"

namespace kr::account {

using Instant = std::chrono::steady_clock::time_point;

struct CodeExchangeRequest {
  std::string_view code;
  std::string_view redirect_uri;
  std::string_view client_id;
  std::string_view code_verifier;
};

struct RefreshRequest {
  std::string_view refresh_token;
  std::string_view client_id;
};

struct RevokeRequest {
  std::string_view token;
  std::string_view client_id;
};

// The token endpoint's reply to a code exchange or a refresh. `expires_in` is only
// recommended by OAuth 2.0: without it the access token counts as due for refresh at once.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::uint64_t> expires_in;
};

struct UserInfo {
  std::string sub;
  std::optional<std::string> name;
  std::optional<std::string> email;
};

// The provider's HTTP endpoints.
class AccountNetwork {
 public:
  virtual ~AccountNetwork() = default;
  virtual AccountResult<OidcDiscovery> discover(std::string_view authority) = 0;
  virtual AccountResult<TokenResponse> exchange_code(std::string_view token_endpoint,
                                                     const CodeExchangeRequest& request) = 0;
  virtual AccountResult<TokenResponse> refresh(std::string_view token_endpoint,
                                               const RefreshRequest& request) = 0;
  virtual AccountResult<void> revoke(std::string_view revocation_endpoint,
                                     const RevokeRequest& request) = 0;
  virtual AccountResult<UserInfo> fetch_userinfo(std::string_view userinfo_endpoint,
                                                 std::string_view access_token) = 0;
};

// AccountNetwork over one blocking web client (each request ends within 30 s). Every address
// must be https: (plain http: only on the loopback address). No secret that a request carries
// appears in a failure text: a refused reply's body is cut to a few hundred characters, with
// the request's own secrets blanked out.
class HttpNetwork : public AccountNetwork {
 public:
  HttpNetwork() : client_(HttpClient::kBlockingLimits) {}

  AccountResult<OidcDiscovery> discover(std::string_view authority) override;
  AccountResult<TokenResponse> exchange_code(std::string_view token_endpoint,
                                             const CodeExchangeRequest& request) override;
  AccountResult<TokenResponse> refresh(std::string_view token_endpoint,
                                       const RefreshRequest& request) override;
  AccountResult<void> revoke(std::string_view revocation_endpoint,
                             const RevokeRequest& request) override;
  AccountResult<UserInfo> fetch_userinfo(std::string_view userinfo_endpoint,
                                         std::string_view access_token) override;

 private:
  AccountResult<std::string> send(const HttpRequest& request,
                                  const std::vector<std::string_view>& secrets, bool read_body);

  HttpClient client_;
};

// Reads a 2xx body as a token response or a profile; UnexpectedJson with the reader's
// description otherwise.
AccountResult<TokenResponse> read_token_response(std::string_view body);
AccountResult<UserInfo> read_userinfo(std::string_view body);

// A refused reply's body (or another text from outside) as a failure text may show it: each secret replaced by "…", then cut
// to 300 bytes (on a character boundary) with "…" after a cut.
std::string shown_body(std::string body, const std::vector<std::string_view>& secrets);

// Now on the monotonic clock plus `expires_in` seconds, saturating at the latest instant the
// clock holds (a token that never expires); none gives now.
Instant expiry_from_now(std::optional<std::uint64_t> expires_in,
                        Instant now = Instant::clock::now());

// Whether an access token expiring at `expires_at` must be refreshed before use: when it has
// 60 seconds of life or less left.
bool needs_refresh(Instant expires_at, Instant now);

}  // namespace kr::account
