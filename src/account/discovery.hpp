#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"

namespace kr::account {

// The provider's configuration, as its discovery document gives it.
struct OidcDiscovery {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string userinfo_endpoint;
  std::optional<std::string> revocation_endpoint;
};

// The discovery address of an authority: every trailing "/" removed, then
// "/.well-known/openid-configuration".
std::string discovery_url(std::string_view authority);

// Reads a discovery document (UnexpectedJson with the reader's description), then checks what
// the program will trust it for: the issuer must be the authority itself (trailing "/" aside;
// IssuerMismatch), and every endpoint that parses must be https: (plain http: only on the
// loopback address; UnexpectedJson). An authorization endpoint that does not parse at all is
// left for the authorization address to refuse.
AccountResult<OidcDiscovery> read_discovery(std::string_view body, std::string_view authority);

}  // namespace kr::account
