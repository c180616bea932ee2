#pragma once

#include <filesystem>

#include "support/temp_dir.hpp"

namespace kr::test {

// A certificate authority made with openssl for one test run, and a server certificate it
// signed for 127.0.0.1 and localhost. Nothing outside the test trusts it: a test hands its
// certificate to the web client through SSL_CERT_FILE (see `trusted`).
class TestAuthority {
 public:
  TestAuthority();

  const std::filesystem::path& certificate() const { return ca_; }
  const std::filesystem::path& server_certificate() const { return server_cert_; }
  const std::filesystem::path& server_key() const { return server_key_; }

  // Trusts this authority (and only it) for as long as the returned object lives.
  ScopedEnv trusted() const { return ScopedEnv("SSL_CERT_FILE", ca_.string()); }

 private:
  TempDir dir_;
  std::filesystem::path ca_, server_cert_, server_key_;
};

}  // namespace kr::test
