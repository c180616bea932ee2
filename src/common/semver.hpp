#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

// Semantic Versioning 2.0.0, read strictly: three numbers without leading zeros, an optional
// pre-release after "-" and optional build metadata after "+"; no leading "v", no blanks, no
// missing part. Versions are ordered by precedence and then by their build metadata, so that
// only identical versions compare equal and every list of versions has one newest.
namespace kr {

class SemVer {
 public:
  // The version, or the parser's description of the first fault ("unexpected end of input
  // while parsing patch version number").
  static Result<SemVer> parse(std::string_view text);

  std::uint64_t major() const { return major_; }
  std::uint64_t minor() const { return minor_; }
  std::uint64_t patch() const { return patch_; }
  const std::vector<std::string>& pre_release() const { return pre_; }
  const std::vector<std::string>& build() const { return build_; }

  // The canonical written form; for a parsed version, the text it was parsed from.
  std::string text() const;

  // Precedence alone: major, minor, patch, then pre-release (a version with one ranks below
  // the same version without), build metadata ignored.
  std::strong_ordering precedence(const SemVer& other) const;

  // The total order: precedence, then build metadata (none below any; identifier by
  // identifier, numbers by value, numbers below words, a shorter list below a longer one).
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

 private:
  SemVer() = default;

  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::vector<std::string> pre_;
  std::vector<std::string> build_;
};

}  // namespace kr
