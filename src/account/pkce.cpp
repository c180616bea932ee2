/*
 * Encodes and strictly decodes base64url without padding, draws random tokens from OpenSSL and
 * derives the PKCE S256 challenge by hashing a verifier and encoding the digest. Both codecs push
 * bits into a 32-bit buffer and take six or eight at a time from the top of the unread bits.
 */
#include "account/pkce.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace kr::account {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of kAlphabet: a character's index there, or -1, which the decoder reports as an
// invalid symbol.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 0x3f]);
    }
  }
  // Leftover bits are zero-filled into one last character: the byte 65 gives "Q", then (65 << 4) &
  // 63 = 16, "Q" again, so "QQ".
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3f]);
  return out;
}

Result<std::string> base64url_decode(std::string_view text) {
  // One character carries six bits, too few for a byte, so a remainder of one is never valid.
  if (text.size() % 4 == 1) {
    return fail("invalid length " + std::to_string(text.size()));
  }
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int value = sextet(text[i]);
    if (value < 0) {
      return fail("invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                  ", offset " + std::to_string(i));
    }
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // Spare bits must be zero: "QQ" keeps 1040 & 15 = 0 and passes, while "QR" keeps 1041 & 15 = 1
  // and fails.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    return fail("invalid last symbol " + std::to_string(static_cast<unsigned char>(text.back())) +
                ", offset " + std::to_string(text.size() - 1));
  }
  return out;
}

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // No secure randomness means no safe sign-in; the task reports the failure.
    throw std::runtime_error("the secure random source failed");
  }
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), 32));
}

std::string CodeVerifier::challenge_s256() const {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text_.data()), text_.size(), digest.data());
  return base64url_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool same_secret(std::string_view a, std::string_view b) {
  // Unequal lengths return false at once; equal ones go to CRYPTO_memcmp.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kr::account
