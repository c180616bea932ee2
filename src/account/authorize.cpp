/*
 * Builds the address the browser opens for an authorization-code sign-in with PKCE. form_encode
 * and form_body serialize the request's fields. build_authorize_url checks the endpoint, cuts off
 * any fragment, appends the fields to the existing query, and puts the fragment back at the end.
 */
#include "account/authorize.hpp"

#include "common/web_address.hpp"

namespace kr::account {

std::string form_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, then low: '/' (0x2F) becomes "%2F", and the UTF-8 bytes of "é" (0xC3
      // 0xA9) become "%C3%A9".
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name) + "=" + form_encode(value);
  }
  return out;
}

AccountResult<std::string> build_authorize_url(std::string_view endpoint,
                                               std::string_view client_id,
                                               std::string_view redirect_uri,
                                               std::string_view challenge, std::string_view state) {
  auto address = WebAddress::parse(endpoint);
  // The browser carries the challenge and the state there: never over plain http to another
  // machine.
  if (!address || !address->is_secure_or_loopback()) {
    return account_error(AccountError::Kind::InvalidAuthorizationEndpoint, std::string(endpoint));
  }
  std::string text = address->text();
  std::string fragment;
  if (auto hash = text.find('#'); hash != std::string::npos) {
    fragment = text.substr(hash);
    text.erase(hash);
  }
  // Separator rules: with no query, '?' is added. A text ending in a bare '?' or in '&' gets
  // nothing. Otherwise '&' is added, so "…?p=1" becomes "…?p=1&response_type=…".
  auto query = text.find('?');
  if (query == std::string::npos) {
    text += '?';
  } else if (query + 1 < text.size() && text.back() != '&') {
    text += '&';
  }
  text += form_body({{"response_type", "code"},
                     {"client_id", client_id},
                     {"redirect_uri", redirect_uri},
                     {"scope", "openid profile email offline_access"},
                     {"state", state},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"}});
  return text + fragment;
}

}  // namespace kr::account
