#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/error.hpp"

namespace kr::account {

// The application/x-www-form-urlencoded serialization of the URL Standard: blank as "+",
// letters, digits and "*-._" as they are, every other byte as "%XX" in upper case.
std::string form_encode(std::string_view text);
// Name=value pairs in order, each serialized as above, joined by "&".
std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

// The authorization address the browser is sent to: the endpoint (an absolute https: address,
// plain http: only on the loopback address) with the authorization-code request with PKCE
// appended to its query. Fails with InvalidAuthorizationEndpoint.
AccountResult<std::string> build_authorize_url(std::string_view endpoint,
                                               std::string_view client_id,
                                               std::string_view redirect_uri,
                                               std::string_view challenge, std::string_view state);

}  // namespace kr::account
