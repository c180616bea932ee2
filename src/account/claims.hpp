#pragma once

#include <string>
#include <string_view>

#include "account/error.hpp"

namespace kr::account {

// The subject of an ID token (a JWT straight from the token endpoint, so its signature is not
// checked), once its claims show it was issued by `issuer` for `client_id`: `iss` equal to the
// issuer and `aud` (a text or a list of texts) holding the client id. Failures:
// MalformedIdToken, IdTokenEncoding, IdTokenJson, IdTokenNotForUs.
AccountResult<std::string> parse_id_token_subject(std::string_view token, std::string_view issuer,
                                                  std::string_view client_id);

}  // namespace kr::account
