/*
 * Text helpers over UTF-8 bytes: checking and repairing UTF-8, quoting text with escapes for
 * quotes, backslashes and control characters, trimming Unicode white space from both ends, and
 * comparing text with ASCII letters folded. utf8_sequence measures one well-formed sequence and
 * drives both is_utf8 and utf8_lossy, while white_space_at measures one white space character for
 * trimmed. No state is kept between calls.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kr {
namespace {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when there is none.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Callers pass `at` below the size, so reading the lead byte is always in bounds.
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  // The bounds apply to the second byte only: E0 needs A0 or more and F0 needs 90 or more (no
  // overlong forms), ED stops at 9F (no surrogates) and F4 stops at 8F (nothing past U+10FFFF);
  // leads C0, C1 and F5 to FF start nothing.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused, so "\xE2\x82" alone gives 0.
  if (at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(at + i);
    // For E2 82 AC the second byte 82 lies in 80..BF and the third AC in 80..BF, so the length is
    // 3.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    auto byte = static_cast<unsigned char>(c);
    // The C1 controls U+0080 to U+009F, written in UTF-8 as C2 80 to C2 9F.
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      char escape[12];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned char>(text[++at]));
      out += escape;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// The length of the Unicode white space character (White_Space property) that starts at `at`,
// or 0 when none does.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead == ' ' || (lead >= '\t' && lead <= '\r')) return 1;
  if (lead == 0xC2 && at + 1 < text.size() && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) {
    return 2;
  }
  // The three-byte characters below need bytes at at+1 and at+2.
  if (at + 2 >= text.size()) return 0;
  unsigned char second = byte(at + 1), third = byte(at + 2);
  if (lead == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
  if (lead == 0xE2 && second == 0x80 &&
      (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF)) {
    return 3;  // U+2000 to U+200A, U+2028, U+2029, U+202F
  }
  if (lead == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
  if (lead == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::string trimmed(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size()) {
    std::size_t length = white_space_at(text, first);
    if (length == 0) break;
    first += length;
  }
  std::size_t last = text.size();
  // Walk back over whole characters: find where each one starts, then test it.
  while (last > first) {
    std::size_t start = last - 1;
    while (start > first && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Trimming goes on only when the character starting there is white space that reaches exactly
    // to `last`; a non-space or a stray continuation byte ends it.
    if (white_space_at(text, start) != last - start) break;
    last = start;
  }
  return std::string(text.substr(first, last - first));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Only A to Z are folded; every other byte must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&lower](char x, char y) { return lower(x) == lower(y); });
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = utf8_sequence(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = utf8_sequence(bytes, at);
    if (length == 0) {
      // Each byte that starts no well-formed sequence becomes one U+FFFD and the scan moves one
      // byte on, so "\xE2\x82A" gives U+FFFD, U+FFFD, "A".
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace kr
