#pragma once

#include <string>
#include <string_view>

namespace kr {

// A text written in double quotes, with backslash escapes for quotes, backslashes and control
// characters, the way failure texts show a value the user gave: Up becomes "Up".
std::string quoted_text(std::string_view text);

// The text without white space at either end.
std::string trimmed(std::string_view text);

// True when the texts are the same but for the case of ASCII letters; other bytes must match
// exactly, whatever the locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD; paths and other
// system texts pass through this before they are shown or written as JSON.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kr
