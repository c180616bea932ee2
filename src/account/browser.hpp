#pragma once

#include <string>

#include "account/error.hpp"

namespace kr::account {

// Starts `xdg-open` (looked up on PATH, no shell) with the address as its only argument. It is
// not waited for: success means only that it started. BrowserLaunch with the system's error.
AccountResult<void> open_system_browser(const std::string& url);

}  // namespace kr::account
