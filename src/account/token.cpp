/*
 * Implements the provider's endpoints over one blocking web client, and reads token and profile
 * replies as strict JSON records. Each endpoint method builds a request and hands it, with the
 * secrets it carries, to send. Send streams the reply under a size cap, turns a refused status
 * into an HttpStatus error with a trimmed, blanked body, and returns a 2xx body. The endpoint
 * methods then parse that body, except revoke, which needs only the status.
 */
#include "account/token.hpp"

#include "account/authorize.hpp"
#include "common/json_record.hpp"

namespace kr::account {
namespace {

namespace sj = strict_json;

const sj::Record<TokenResponse>& token_record() {
  // Built on the first call and kept for the life of the program; only access_token must be
  // present.
  static const sj::Record<TokenResponse> record(
      "TokenResponse", {
                           sj::required("access_token", &TokenResponse::access_token),
                           sj::optional("refresh_token", &TokenResponse::refresh_token),
                           sj::optional("id_token", &TokenResponse::id_token),
                           sj::optional("expires_in", &TokenResponse::expires_in),
                       });
  return record;
}

const sj::Record<UserInfo>& userinfo_record() {
  static const sj::Record<UserInfo> record("UserInfo", {
                                                           sj::required("sub", &UserInfo::sub),
                                                           sj::optional("name", &UserInfo::name),
                                                           sj::optional("email", &UserInfo::email),
                                                       });
  return record;
}

template <class T>
AccountResult<T> read_as(std::string_view body, const sj::Record<T>& record) {
  // Parsing against the record's shape comes first, so malformed JSON and wrong field types both
  // end as UnexpectedJson before any field is read.
  auto document = sj::read(body, record.shape());
  if (!document) return account_error(AccountError::Kind::UnexpectedJson, document.error());
  return record.read(*document);
}

// A 2xx reply may reach 1 << 20 = 1048576 bytes, a refused one 64 << 10 = 65536; kShownBody caps
// what a failure text shows.
constexpr std::uint64_t kMaxDocument = 1 << 20;
constexpr std::uint64_t kMaxRefusal = 64 << 10;
constexpr std::size_t kShownBody = 300;

HttpRequest form_post(std::string_view url, std::string body) {
  return HttpRequest{.method = "POST",
                     .url = std::string(url),
                     .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                     .body = std::move(body),
                     .secure_only = true};
}

}  // namespace

std::string shown_body(std::string body, const std::vector<std::string_view>& secrets) {
  for (auto secret : secrets) {
    if (secret.empty()) continue;
    // The search resumes at the placeholder just written, so each occurrence of the secret is
    // replaced.
    for (auto at = body.find(secret); at != std::string::npos; at = body.find(secret, at)) {
      body.replace(at, secret.size(), "\u2026");
    }
  }
  if (body.size() <= kShownBody) return body;
  std::size_t cut = kShownBody;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return body.substr(0, cut) + "\u2026";
}

AccountResult<std::string> HttpNetwork::send(const HttpRequest& request,
                                             const std::vector<std::string_view>& secrets,
                                             bool read_body) {
  std::string body;
  std::optional<HttpHead> head;
  HttpHandlers handlers{
      [&](const HttpHead& h) {
        head = h;
        return read_body || !h.success();
      },
      [&](std::string_view chunk) -> Status {
        // The cap depends on the status seen in the head, which arrives before any chunk.
        auto limit = head && head->success() ? kMaxDocument : kMaxRefusal;
        // Returning a failure here ends the transfer; its text arrives as transfer.failure.
        if (body.size() + chunk.size() > limit) {
          return fail("the answer is larger than " + std::to_string(limit) + " bytes");
        }
        body.append(chunk);
        return {};
      }};
  auto transfer = client_.stream(request, handlers);
  // No head means no reply at all, so the failure counts as a network error.
  if (!transfer.head) {
    return account_error(AccountError::Kind::Network, transfer.failure.value_or("no answer"));
  }
  if (!transfer.head->success()) {
    AccountError refused{AccountError::Kind::HttpStatus,
                         transfer.failure ? std::string() : shown_body(std::move(body), secrets),
                         static_cast<std::uint16_t>(transfer.head->status)};
    return refused;
  }
  if (transfer.failure) {
    // A body that stops arriving is read as a document that never ended.
    bool timed_out = transfer.failure->find("timed out") != std::string::npos;
    return account_error(
        timed_out ? AccountError::Kind::UnexpectedJson : AccountError::Kind::Network,
        *transfer.failure);
  }
  return body;
}

AccountResult<OidcDiscovery> HttpNetwork::discover(std::string_view authority) {
  auto body = send({.url = discovery_url(authority), .secure_only = true}, {}, true);
  if (!body) return body.error();
  return read_discovery(*body, authority);
}

AccountResult<TokenResponse> HttpNetwork::exchange_code(std::string_view token_endpoint,
                                                        const CodeExchangeRequest& request) {
  auto body = send(form_post(token_endpoint, form_body({{"grant_type", "authorization_code"},
                                                        {"code", request.code},
                                                        {"redirect_uri", request.redirect_uri},
                                                        {"client_id", request.client_id},
                                                        {"code_verifier", request.code_verifier}})),
                   {request.code, request.code_verifier}, true);
  if (!body) return body.error();
  return read_token_response(*body);
}

AccountResult<TokenResponse> HttpNetwork::refresh(std::string_view token_endpoint,
                                                  const RefreshRequest& request) {
  auto body = send(form_post(token_endpoint, form_body({{"grant_type", "refresh_token"},
                                                        {"refresh_token", request.refresh_token},
                                                        {"client_id", request.client_id}})),
                   {request.refresh_token}, true);
  if (!body) return body.error();
  return read_token_response(*body);
}

AccountResult<void> HttpNetwork::revoke(std::string_view revocation_endpoint,
                                        const RevokeRequest& request) {
  auto body = send(form_post(revocation_endpoint, form_body({{"token", request.token},
                                                             {"token_type_hint", "refresh_token"},
                                                             {"client_id", request.client_id}})),
                   {request.token}, false);
  if (!body) return body.error();
  return {};
}

AccountResult<UserInfo> HttpNetwork::fetch_userinfo(std::string_view userinfo_endpoint,
                                                    std::string_view access_token) {
  HttpRequest request{.url = std::string(userinfo_endpoint),
                      .headers = {{"Authorization", "Bearer " + std::string(access_token)}},
                      .secure_only = true};
  // The access token travels in the Authorization header and is blanked in any refusal text.
  auto body = send(request, {access_token}, true);
  if (!body) return body.error();
  return read_userinfo(*body);
}

AccountResult<TokenResponse> read_token_response(std::string_view body) {
  return read_as(body, token_record());
}

AccountResult<UserInfo> read_userinfo(std::string_view body) {
  return read_as(body, userinfo_record());
}

Instant expiry_from_now(std::optional<std::uint64_t> expires_in, Instant now) {
  // No lifetime gives now, which needs_refresh treats as due at once.
  if (!expires_in) return now;
  using std::chrono::seconds;
  auto room = std::chrono::duration_cast<seconds>(Instant::max() - now).count();
  // Saturates rather than overflowing: any lifetime at or past the seconds left before
  // Instant::max() gives the maximum; 3600 gives now plus one hour.
  if (*expires_in >= static_cast<std::uint64_t>(room)) return Instant::max();
  return now + seconds(static_cast<seconds::rep>(*expires_in));
}

bool needs_refresh(Instant expires_at, Instant now) {
  // A 60-second margin: 90 seconds left gives false, 60 or fewer gives true, and an expiry already
  // past gives true.
  return expires_at <= now || expires_at - now <= std::chrono::seconds(60);
}

}  // namespace kr::account
