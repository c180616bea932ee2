#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "account/lib.hpp"
#include "support/temp_dir.hpp"

namespace kr::test {

// The test OpenID provider (ui/e2e/fixtures/oidc/provider.mjs) run on loopback for one test,
// with the options that script documents; ended when this goes.
class TestProvider {
 public:
  explicit TestProvider(nlohmann::json options = nlohmann::json::object());
  ~TestProvider();
  TestProvider(const TestProvider&) = delete;
  TestProvider& operator=(const TestProvider&) = delete;

  // "http://127.0.0.1:{port}"
  const std::string& issuer() const { return issuer_; }
  std::string client_id() const;
  account::AccountConfig config() const { return {issuer_, client_id()}; }

 private:
  nlohmann::json options_;
  int pid_ = -1;
  std::string issuer_;
};

// The fake system browser on PATH for as long as this lives, in the given mode (see the
// script), and what the program's listener answered it.
class FakeBrowser {
 public:
  explicit FakeBrowser(const std::string& mode = "login", const std::string& user = "alice");
  // Waits (up to 10 s) for the browser to have written what the listener answered.
  std::string answered() const;

 private:
  TempDir dir_;
  ScopedEnv path_, mode_, user_, log_;
};

// The loopback flow with the real browser step, but a wait short enough for tests.
std::unique_ptr<account::Account> real_account(const account::AccountConfig& config);

}  // namespace kr::test
