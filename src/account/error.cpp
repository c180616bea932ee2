/*
 * Turns an AccountError into the sentence shown to the user, one case per kind. Kinds that carry
 * text splice `detail` into a fixed message, and HttpStatus also puts in the numeric status. The
 * remaining kinds ignore `detail` altogether.
 */
#include "account/error.hpp"

namespace kr::account {

std::string AccountError::text() const {
  using enum Kind;
  switch (kind) {
    case Network:
      return "could not reach the sign-in server (" + detail + ")";
    case HttpStatus:
      // For example, status 401 with detail "invalid_client" reads "the sign-in server returned
      // 401: invalid_client".
      return "the sign-in server returned " + std::to_string(status) + ": " + detail;
    case UnexpectedJson:
      return "the sign-in server's response was not the JSON this app expected (" + detail + ")";
    case InvalidAuthorizationEndpoint:
      return "the sign-in server's authorization endpoint is not a valid URL: '" + detail + "'";
    case LoopbackSocket:
      return "could not open the loopback redirect listener (" + detail + ")";
    case BrowserIncomplete:
      return "the browser did not complete sign-in (" + detail + ")";
    case MissingCode:
      return "the sign-in redirect did not include an authorization code";
    case StateMismatch:
      // Kinds that carry nothing, like this one, give a fixed sentence whatever `detail` holds.
      return "the sign-in redirect's state did not match the one this app sent \u2014 refusing "
             "to continue";
    case SubjectMismatch:
      return "the profile the sign-in server returned is for a different account than the ID "
             "token \u2014 refusing to continue";
    case MissingRefreshToken:
      return "the sign-in server did not issue a refresh token";
    case MissingIdToken:
      return "the sign-in server's token response did not include an ID token";
    case MalformedIdToken:
      return "the ID token is not a JWT (expected three '.'-separated segments)";
    case IdTokenEncoding:
      return "the ID token payload is not valid base64url (" + detail + ")";
    case IdTokenJson:
      return "the ID token payload is not valid JSON (" + detail + ")";
    case BrowserLaunch:
      return "could not open the system browser (" + detail + ")";
    case TimedOut:
      return "sign-in timed out waiting for the browser to return \u2014 the browser may not "
             "have opened, or the sign-in was left unfinished. Try signing in again.";
    case NotSignedIn:
      return "not signed in";
    case Credentials:
      return "the OS credential store rejected the request (" + detail + ")";
    // Here `detail` already holds the issuer in single quotes, as read_discovery builds it.
    case IssuerMismatch:
      return "the sign-in server says it is " + detail +
             ", not the server this app was set up for \u2014 refusing to continue";
    case IdTokenNotForUs:
      return "the ID token was not issued by this sign-in server for this app (" + detail +
             ") \u2014 refusing to continue";
  }
  // Reached only for a value outside the enumerators, since every kind returns inside the switch;
  // such a value gives an empty text.
  return {};
}

}  // namespace kr::account
