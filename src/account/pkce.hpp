#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kr::account {

// Base64url without padding (RFC 4648 section 5).
std::string base64url_encode(std::string_view bytes);
// Strict: the URL-safe alphabet only, no "=", and no non-zero spare bits in the last
// character. The failure text names the first fault.
Result<std::string> base64url_decode(std::string_view text);

// 32 bytes from the system's secure random source, base64url without padding: 43 characters.
std::string random_token();

// The PKCE code verifier of one sign-in.
class CodeVerifier {
 public:
  // A fresh verifier from the secure random source.
  static CodeVerifier generate() { return CodeVerifier(random_token()); }
  explicit CodeVerifier(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  // The S256 challenge: SHA-256 over the verifier's characters, base64url without padding.
  std::string challenge_s256() const;

 private:
  std::string text_;
};

// Compares two secrets in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace kr::account
