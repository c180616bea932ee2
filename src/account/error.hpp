#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// Every failure of the account component is one AccountError; its text is what the user sees
// (the account commands reject with exactly that text).
namespace kr::account {

struct AccountError {
  enum class Kind {
    Network,
    HttpStatus,
    UnexpectedJson,
    InvalidAuthorizationEndpoint,
    LoopbackSocket,
    BrowserIncomplete,
    MissingCode,
    StateMismatch,
    SubjectMismatch,
    MissingRefreshToken,
    MissingIdToken,
    MalformedIdToken,
    IdTokenEncoding,
    IdTokenJson,
    BrowserLaunch,
    TimedOut,
    NotSignedIn,
    Credentials,
    // The discovery document names another issuer than the configured authority.
    IssuerMismatch,
    // The ID token was issued by another server, or for another client.
    IdTokenNotForUs,
  };

  Kind kind;
  // What the variant carries, as text (empty for those that carry nothing).
  std::string detail = {};
  // HttpStatus only: the numeric status.
  std::uint16_t status = 0;

  // The display text, with `detail` (and the status) put in.
  std::string text() const;
};

inline AccountError account_error(AccountError::Kind kind, std::string detail = {}) {
  return AccountError{kind, std::move(detail)};
}

// A value or an AccountError.
template <class T>
class [[nodiscard]] AccountResult {
 public:
  AccountResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  AccountResult(AccountError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const AccountError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, AccountError> state_;
};

template <>
class [[nodiscard]] AccountResult<void> {
 public:
  AccountResult() = default;
  AccountResult(AccountError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const AccountError& error() const { return *error_; }

 private:
  std::optional<AccountError> error_;
};

}  // namespace kr::account
