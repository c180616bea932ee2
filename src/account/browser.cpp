/*
 * Opens an address in the desktop's default browser through a detached `xdg-open`, reporting a
 * launch failure as BrowserLaunch.
 */
#include "account/browser.hpp"

#include "common/process.hpp"

namespace kr::account {

AccountResult<void> open_system_browser(const std::string& url) {
  if (auto started = start_detached({"xdg-open", url}); !started) {
    return account_error(AccountError::Kind::BrowserLaunch, started.error());
  }
  return {};
}

}  // namespace kr::account
