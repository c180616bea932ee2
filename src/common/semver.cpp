/*
 * Parses a version text with a reader that walks it once from left to right: three dot-separated
 * numbers, then an optional list after "-" and an optional list after "+", each a run of
 * dot-separated identifiers, with any character left over refused. Each failure names the part
 * being read and quotes the character met, so the first fault is the one reported. The parts are
 * stored as numbers and identifier strings. text rebuilds the written form from them. The ordering
 * compares the numbers, then the pre-release identifiers, then the build identifiers, with one
 * identifier comparison serving both lists.
 */
#include "common/semver.hpp"

#include <algorithm>
#include <limits>

#include "common/text.hpp"

namespace kr {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view identifier) {
  return std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// The character at `at` as a quoted text, the whole UTF-8 sequence when it starts one.
std::string character_at(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  auto lead = static_cast<unsigned char>(text[at]);
  // Lead bytes 0xC0 to 0xDF start a two-byte sequence, 0xE0 to 0xEF three, and 0xF0 and above
  // four; any other byte is taken alone. substr stops at the text's end, so a sequence cut short
  // yields fewer bytes. For example, "é" in "1.0.é" is 0xC3 0xA9, so the length is 2.
  if (lead >= 0xC0) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return quoted_text(utf8_lossy(text.substr(at, length)));
}

// A cursor over the version text. peek reads text_[at_] without a bound check, so every caller
// checks at_end first.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ == text_.size(); }
  std::size_t position() const { return at_; }
  char peek() const { return text_[at_]; }
  void skip() { ++at_; }

  Result<std::uint64_t> number(const char* part) {
    if (at_end()) return fail(std::string("unexpected end of input while parsing ") + part);
    if (!is_digit(peek())) {
      return fail("unexpected character " + character_at(text_, at_) + " while parsing " + part);
    }
    std::size_t start = at_;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    while (!at_end() && is_digit(peek())) {
      auto digit = static_cast<std::uint64_t>(peek() - '0');
      // value * 10 + digit fits exactly when value <= (kMax - digit) / 10 in integer division.
      // With digit 6 the limit is 1844674407370955160, so "18446744073709551615" passes and
      // "18446744073709551616" fails.
      if (value > (kMax - digit) / 10) {
        return fail(std::string("value of ") + part + " exceeds " + std::to_string(kMax));
      }
      value = value * 10 + digit;
      skip();
    }
    // The check comes after the whole run is read. As a result, "01" is refused as a leading zero
    // rather than as an unexpected "1", while "0" alone passes.
    if (at_ - start > 1 && text_[start] == '0') {
      return fail(std::string("invalid leading zero in ") + part);
    }
    return value;
  }

  Status dot(const char* after) {
    if (at_end()) {
      return fail(std::string("unexpected end of input after ") + after + ", expected '.'");
    }
    if (peek() != '.') {
      return fail("unexpected character " + character_at(text_, at_) + " after " + after);
    }
    skip();
    return {};
  }

  // Dot-separated identifiers up to the end or to `stop`.
  Result<std::vector<std::string>> identifiers(const char* kind, bool numbers_without_zeros,
                                               char stop) {
    std::vector<std::string> out;
    for (;;) {
      std::size_t start = at_;
      while (!at_end() && is_identifier_char(peek())) skip();
      std::string_view identifier = text_.substr(start, at_ - start);
      // The segment is empty as in "1.0.0-", "1.0.0-a..b" or "1.0.0+". A character that is neither
      // '.' nor the stop nor the end lies outside [0-9A-Za-z-] and is reported as such.
      if (identifier.empty()) {
        if (!at_end() && peek() != '.' && peek() != stop) {
          return fail("unexpected character " + character_at(text_, at_) + " in " + kind);
        }
        return fail(std::string("empty identifier segment in ") + kind);
      }
      // Only purely numeric identifiers are checked: "01" fails, while "0a" and "0" pass. Build
      // metadata passes false, so "+001" is kept as written.
      if (numbers_without_zeros && identifier.size() > 1 && identifier[0] == '0' &&
          is_numeric(identifier)) {
        return fail(std::string("invalid leading zero in ") + kind);
      }
      out.emplace_back(identifier);
      if (at_end() || peek() == stop) return out;
      if (peek() != '.') {
        return fail("unexpected character " + character_at(text_, at_) + " in " + kind);
      }
      skip();
    }
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Numbers of any length, given without leading zeros or with them stripped.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  if (auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
  return a.compare(b) <=> 0;
}

std::string_view without_leading_zeros(std::string_view digits) {
  auto first = digits.find_first_not_of('0');
  // An all-zero string becomes empty, which equals another zero and ranks below any nonzero
  // digits.
  return first == std::string_view::npos ? digits.substr(digits.size()) : digits.substr(first);
}

// Numbers by value below words in ASCII order; among numbers of equal value (build metadata
// allows leading zeros) the texts decide, so that only identical identifiers are equal.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_number = is_numeric(a), b_number = is_numeric(b);
  if (a_number && b_number) {
    auto by_value = compare_digits(without_leading_zeros(a), without_leading_zeros(b));
    if (by_value != 0) return by_value;
  } else if (a_number != b_number) {
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Reached for two words, or for two numbers of equal value. In the second case the text decides,
  // so "01" ranks below "1"; this arises only in build metadata.
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  // Compares identifier by identifier. When one list is a prefix of the other, the shorter ranks
  // lower, so "alpha" is below "alpha.1".
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                compare_identifier);
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semantic version");
  Reader reader(text);
  SemVer version;
  auto major = reader.number("major version number");
  if (!major) return std::move(major).take_error();
  if (auto dot = reader.dot("major version number"); !dot) return std::move(dot).take_error();
  auto minor = reader.number("minor version number");
  if (!minor) return std::move(minor).take_error();
  if (auto dot = reader.dot("minor version number"); !dot) return std::move(dot).take_error();
  auto patch = reader.number("patch version number");
  if (!patch) return std::move(patch).take_error();
  version.major_ = *major;
  version.minor_ = *minor;
  version.patch_ = *patch;
  // A '-' right after the patch number opens the pre-release, which runs to a '+' or to the end.
  if (!reader.at_end() && reader.peek() == '-') {
    reader.skip();
    auto pre = reader.identifiers("pre-release identifier", true, '+');
    if (!pre) return std::move(pre).take_error();
    version.pre_ = std::move(*pre);
  }
  if (!reader.at_end() && reader.peek() == '+') {
    reader.skip();
    auto build = reader.identifiers("build metadata", false, '\0');
    if (!build) return std::move(build).take_error();
    version.build_ = std::move(*build);
  }
  // Reached by trailing text such as "1.0.0x" or "1.0.0 " (with a blank).
  if (!reader.at_end()) {
    return fail("unexpected character " + character_at(text, reader.position()) +
                " after patch version number");
  }
  return version;
}

// Every part prints as parsed: numbers have no leading zeros, and identifiers, build metadata
// included, are kept verbatim.
std::string SemVer::text() const {
  auto joined = [](const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ".") + part;
    return out;
  };
  std::string out =
      std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
  if (!pre_.empty()) out += "-" + joined(pre_);
  if (!build_.empty()) out += "+" + joined(build_);
  return out;
}

std::strong_ordering SemVer::precedence(const SemVer& other) const {
  if (auto c = major_ <=> other.major_; c != 0) return c;
  if (auto c = minor_ <=> other.minor_; c != 0) return c;
  if (auto c = patch_ <=> other.patch_; c != 0) return c;
  // With equal numbers, the version that has a pre-release ranks lower: 1.0.0-rc.1 is below 1.0.0.
  if (pre_.empty() != other.pre_.empty()) {
    return pre_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  return compare_identifiers(pre_, other.pre_);
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.precedence(b); c != 0) return c;
  // Build metadata only breaks ties of equal precedence. None ranks below any, so 1.0.0 is below
  // 1.0.0+1, and 1.0.0+01 is below 1.0.0+1.
  if (a.build_.empty() != b.build_.empty()) {
    return a.build_.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_identifiers(a.build_, b.build_);
}

}  // namespace kr
