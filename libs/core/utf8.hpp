#pragma once

#include <string>
#include <string_view>

namespace core {

// One decoded character. An ill-formed sequence (truncated, overlong, a surrogate,
// beyond U+10FFFF) decodes as an invalid rune of size 1, so callers step over
// broken input byte by byte.
struct Rune {
  char32_t value = 0;
  int size = 0;
  bool valid = false;
};

// Decodes the first character of a non-empty text.
Rune decode_rune(std::string_view text);

// Decodes the last character of a non-empty text.
Rune decode_last_rune(std::string_view text);

// Appends the UTF-8 form of a valid code point.
void append_utf8(std::string& out, char32_t rune);

bool valid_utf8(std::string_view text);

}  // namespace core
