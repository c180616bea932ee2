#include "account/flow.hpp"

#include "account/browser.hpp"

namespace kr::account {

AccountResult<std::unique_ptr<PendingAuthorization>> LoopbackFlow::prepare() {
  auto listener = LoopbackListener::bind(limits_);
  if (!listener) return listener.error();
  return std::unique_ptr<PendingAuthorization>(
      std::make_unique<PendingLoopback>(std::move(*listener)));
}

AccountResult<CallbackParams> PendingLoopback::obtain(const std::string& authorization_url) && {
  // The listener goes with this object, so it closes on every way out.
  LoopbackListener listener = std::move(listener_);
  if (auto opened = open_system_browser(authorization_url); !opened) return opened.error();
  return listener.accept_once();
}

}  // namespace kr::account
