#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"

namespace kr::account {

// The refresh token, the one part of a sign-in that leaves memory.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual AccountResult<void> store_refresh_token(std::string_view subject,
                                                  std::string_view token) = 0;
  // None when the subject has no entry.
  virtual AccountResult<std::optional<std::string>> load_refresh_token(
      std::string_view subject) = 0;
  // Deleting an entry that is not there succeeds.
  virtual AccountResult<void> delete_refresh_token(std::string_view subject) = 0;
};

// The service name under which the entries are kept, with the subject as the account.
inline constexpr char kKeyringService[] = "com.halvercot.korvane";

// CredentialStore on the desktop keyring (the Secret Service over D-Bus, through libsecret).
// The connection is made once per run, on the first operation; when it cannot be made, that
// operation and every later one fail with Credentials.
class KeyringStore : public CredentialStore {
 public:
  AccountResult<void> store_refresh_token(std::string_view subject,
                                          std::string_view token) override;
  AccountResult<std::optional<std::string>> load_refresh_token(std::string_view subject) override;
  AccountResult<void> delete_refresh_token(std::string_view subject) override;
};

}  // namespace kr::account
