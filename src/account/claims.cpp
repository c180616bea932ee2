/*
 * Pulls the subject out of an ID token and accepts it only when the token's issuer and audience
 * match what the caller expects. The token is split on dots, and the middle segment is
 * base64url-decoded. That payload is read as strict JSON against the shape of a three-field
 * record, and the record's issuer and audience are then compared with the caller's values.
 */
#include "account/claims.hpp"

#include <algorithm>
#include <vector>

#include "account/pkce.hpp"
#include "common/json_record.hpp"

namespace kr::account {
namespace {

namespace sj = strict_json;

// The three claims read from the payload; `aud` stays raw JSON because it may be a single text or
// a list, which names_client tells apart.
struct IdTokenSubject {
  std::string sub;
  std::string iss;
  nlohmann::ordered_json aud;
};

const sj::Record<IdTokenSubject>& claims_record() {
  static const sj::Record<IdTokenSubject> record("IdTokenSubject",
                                                 {
                                                     sj::required("sub", &IdTokenSubject::sub),
                                                     sj::required("iss", &IdTokenSubject::iss),
                                                     sj::required("aud", &IdTokenSubject::aud),
                                                 });
  return record;
}

// True when `aud` is the client id itself, or an array with the client id among its string
// entries; non-string entries and any other JSON type never match.
bool names_client(const nlohmann::ordered_json& aud, std::string_view client_id) {
  if (aud.is_string()) return aud.get<std::string>() == client_id;
  if (!aud.is_array()) return false;
  return std::any_of(aud.begin(), aud.end(), [&](const nlohmann::ordered_json& entry) {
    return entry.is_string() && entry.get<std::string>() == client_id;
  });
}

}  // namespace

AccountResult<std::string> parse_id_token_subject(std::string_view token, std::string_view issuer,
                                                  std::string_view client_id) {
  std::vector<std::string_view> parts;
  // Splits on every dot and keeps empty segments, so "a..b" gives three parts and "a.b.c.d" gives
  // four; only exactly three pass.
  for (std::size_t start = 0;;) {
    auto dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return account_error(AccountError::Kind::MalformedIdToken);
  auto payload = base64url_decode(parts[1]);
  if (!payload) return account_error(AccountError::Kind::IdTokenEncoding, payload.error());
  auto document = sj::read(*payload, claims_record().shape());
  if (!document) return account_error(AccountError::Kind::IdTokenJson, document.error());
  auto claims = claims_record().read(*document);
  if (claims.iss != issuer) {
    return account_error(AccountError::Kind::IdTokenNotForUs, "issuer '" + claims.iss + "'");
  }
  if (!names_client(claims.aud, client_id)) {
    return account_error(AccountError::Kind::IdTokenNotForUs, "audience " + claims.aud.dump());
  }
  return claims.sub;
}

}  // namespace kr::account
