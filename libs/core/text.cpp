#include "core/text.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace core {

bool is_space(char32_t rune) {
  return u_hasBinaryProperty(static_cast<UChar32>(rune), UCHAR_WHITE_SPACE) != 0;
}

bool is_print(char32_t rune) {
  if (rune == U' ') {
    return true;
  }
  constexpr uint32_t kPrintable = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(rune)) & kPrintable) != 0;
}

char32_t to_lower(char32_t rune) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(rune)));
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (const char byte = text.front(); static_cast<unsigned char>(byte) < 0x80) {
      out += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
      text.remove_prefix(1);
      continue;
    }
    const Rune rune = decode_rune(text);
    if (rune.valid) {
      append_utf8(out, to_lower(rune.value));
    } else {
      out += text.front();
    }
    text.remove_prefix(rune.size);
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const Rune rune = decode_rune(text);
    if (!rune.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(rune.size);
    switch (rune.value) {
      case U'\a': out += "\\a"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\f': out += "\\f"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\v': out += "\\v"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (is_print(rune.value)) {
      append_utf8(out, rune.value);
    } else if (rune.value < U' ' || rune.value == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune.value));
    } else if (rune.value < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune.value));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(rune.value));
    }
  }
  out += '"';
  return out;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty()) {
    const Rune rune = decode_rune(text);
    if (!rune.valid || !is_space(rune.value)) {
      break;
    }
    text.remove_prefix(rune.size);
  }
  while (!text.empty()) {
    const Rune rune = decode_last_rune(text);
    if (!rune.valid || !is_space(rune.value)) {
      break;
    }
    text.remove_suffix(rune.size);
  }
  return text;
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace core
