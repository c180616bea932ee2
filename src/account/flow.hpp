#pragma once

#include <memory>
#include <string>

#include "account/error.hpp"
#include "account/loopback.hpp"

namespace kr::account {

// One sign-in's trip through the browser and back.
class PendingAuthorization {
 public:
  virtual ~PendingAuthorization() = default;
  virtual std::string redirect_uri() const = 0;
  // Sends the browser to the authorization address and waits for its redirect; the pending
  // authorization is used up either way.
  virtual AccountResult<CallbackParams> obtain(const std::string& authorization_url) && = 0;
};

class AuthorizationFlow {
 public:
  virtual ~AuthorizationFlow() = default;
  virtual AccountResult<std::unique_ptr<PendingAuthorization>> prepare() = 0;
};

// The redirect caught on the IPv4 loopback address, the browser opened with xdg-open.
class LoopbackFlow : public AuthorizationFlow {
 public:
  explicit LoopbackFlow(LoopbackLimits limits = {}) : limits_(limits) {}
  AccountResult<std::unique_ptr<PendingAuthorization>> prepare() override;

 private:
  LoopbackLimits limits_;
};

class PendingLoopback : public PendingAuthorization {
 public:
  explicit PendingLoopback(LoopbackListener listener)
      : redirect_uri_("http://127.0.0.1:" + std::to_string(listener.port()) + "/callback"),
        listener_(std::move(listener)) {}

  std::string redirect_uri() const override { return redirect_uri_; }
  AccountResult<CallbackParams> obtain(const std::string& authorization_url) && override;

 private:
  std::string redirect_uri_;
  LoopbackListener listener_;
};

}  // namespace kr::account
