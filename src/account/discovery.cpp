/*
 * Builds the discovery address for an authority and validates a fetched discovery document before
 * its endpoints are used. The body is read strictly into a record with four required addresses and
 * an optional revocation address. The issuer is compared with the authority, ignoring trailing
 * slashes, and then each endpoint is checked for https: or loopback http:.
 */
#include "account/discovery.hpp"

#include "common/json_record.hpp"
#include "common/web_address.hpp"

namespace kr::account {
namespace {

namespace sj = strict_json;

const sj::Record<OidcDiscovery>& discovery_record() {
  static const sj::Record<OidcDiscovery> record(
      "OidcDiscovery",
      {
          sj::required("issuer", &OidcDiscovery::issuer),
          sj::required("authorization_endpoint", &OidcDiscovery::authorization_endpoint),
          sj::required("token_endpoint", &OidcDiscovery::token_endpoint),
          sj::required("userinfo_endpoint", &OidcDiscovery::userinfo_endpoint),
          sj::optional("revocation_endpoint", &OidcDiscovery::revocation_endpoint),
      });
  return record;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// A parsed endpoint the program would send secrets to must be https: (or loopback http:).
bool acceptable(const std::string& endpoint, bool unparsed_passes) {
  auto address = WebAddress::parse(endpoint);
  if (!address) return unparsed_passes;
  return address->is_secure_or_loopback();
}

}  // namespace

std::string discovery_url(std::string_view authority) {
  return std::string(without_trailing_slashes(authority)) + "/.well-known/openid-configuration";
}

AccountResult<OidcDiscovery> read_discovery(std::string_view body, std::string_view authority) {
  auto document = sj::read(body, discovery_record().shape());
  if (!document) return account_error(AccountError::Kind::UnexpectedJson, document.error());
  auto discovery = discovery_record().read(*document);
  if (without_trailing_slashes(discovery.issuer) != without_trailing_slashes(authority)) {
    return account_error(AccountError::Kind::IssuerMismatch, "'" + discovery.issuer + "'");
  }
  auto insecure = [](const std::string& key) {
    return account_error(AccountError::Kind::UnexpectedJson,
                         "`" + key +
                             "` is not an https: address (plain http: only on this "
                             "computer's loopback address)");
  };
  if (!acceptable(discovery.authorization_endpoint, true)) {
    return insecure("authorization_endpoint");
  }
  if (!acceptable(discovery.token_endpoint, false)) return insecure("token_endpoint");
  if (!acceptable(discovery.userinfo_endpoint, false)) return insecure("userinfo_endpoint");
  // The revocation endpoint is checked only when the document has one.
  if (discovery.revocation_endpoint && !acceptable(*discovery.revocation_endpoint, false)) {
    return insecure("revocation_endpoint");
  }
  return discovery;
}

}  // namespace kr::account
