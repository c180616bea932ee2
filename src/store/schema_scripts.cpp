/*
 * Supplies the schema scripts built into the program and a fingerprint of them. Both scripts are
 * copied once, on the first call, into a function-local static. The fingerprint hashes the two
 * scripts in a fixed order.
 */
#include "store/schema_scripts.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "store/schema_text.hpp"

namespace kr::store {

const SchemaScripts& compiled_schema_scripts() {
  // The static is built on the first call, and C++ makes that initialisation thread-safe. Each
  // length comes from the array's full size rather than stopping at a NUL byte.
  static const SchemaScripts scripts{
      std::string(embedded::kSchema, sizeof embedded::kSchema),
      std::string(embedded::kCarryForward, sizeof embedded::kCarryForward)};
  return scripts;
}

std::string schema_fingerprint(const SchemaScripts& scripts) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  EVP_DigestUpdate(context.get(), scripts.schema.data(), scripts.schema.size());
  EVP_DigestUpdate(context.get(), scripts.carry_forward.data(), scripts.carry_forward.size());
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two digits, high nibble first: 0xa3 becomes "a3". SHA-256 gives 32 bytes, so
  // 64 digits.
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0xf];
  }
  return text;
}

}  // namespace kr::store
