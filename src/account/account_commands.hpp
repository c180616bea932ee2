#pragma once

#include <string>

#include "account/lib.hpp"
#include "runtime/command.hpp"

namespace kr {

// The sign-in authority: KR_OIDC_AUTHORITY when it is valid UTF-8 and not blank (used as it
// stands, untrimmed), else the build's own. Read afresh on every call.
std::string oidc_authority();
// The client identifier, by the same rule: KR_OIDC_CLIENT_ID, else the build's own (which may
// be empty in a build without sign-in).
std::string oidc_client_id();

// `account_state`, `account_sign_in` and `account_sign_out` over the registered Account.
CommandTable account_commands();

}  // namespace kr
