#include "core/utf8.hpp"

namespace core {

namespace {

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Rune decode_rune(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = bytes[0];
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  int size = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    size = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {lead, 1, false};
  }
  if (text.size() < static_cast<size_t>(size)) {
    return {lead, 1, false};
  }
  for (int i = 1; i < size; ++i) {
    if (!is_continuation(bytes[i])) {
      return {lead, 1, false};
    }
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {lead, 1, false};
  }
  return {value, size, true};
}

Rune decode_last_rune(std::string_view text) {
  // A character is at most four bytes: try the longest well-formed ending first.
  const size_t limit = text.size() < 4 ? text.size() : 4;
  for (size_t size = 1; size <= limit; ++size) {
    const std::string_view tail = text.substr(text.size() - size);
    if (size < limit && is_continuation(static_cast<unsigned char>(tail.front()))) {
      continue;
    }
    const Rune rune = decode_rune(tail);
    if (rune.valid && static_cast<size_t>(rune.size) == size) {
      return rune;
    }
    break;
  }
  return {static_cast<unsigned char>(text.back()), 1, false};
}

void append_utf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Rune rune = decode_rune(text);
    if (!rune.valid) {
      return false;
    }
    text.remove_prefix(rune.size);
  }
  return true;
}

}  // namespace core
