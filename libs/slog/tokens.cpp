#include "internal/tokens.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace slog {
namespace {

// Whether a key or text must be quoted to read back as one token: when empty,
// or holding a blank, "=", a quote, a control character, a non-ASCII space or
// a character that does not print.
bool needsQuoting(std::string_view text) {
  if (text.empty()) {
    return true;
  }
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      if (byte <= ' ' || byte == '=' || byte == '"' || byte == 0x7F) {
        return true;
      }
      text.remove_prefix(1);
      continue;
    }
    const core::Rune rune = core::decode_rune(text);
    if (!rune.valid || core::is_space(rune.value) || !core::is_print(rune.value)) {
      return true;
    }
    text.remove_prefix(static_cast<std::size_t>(rune.size));
  }
  return false;
}

}  // namespace

void appendToken(std::string& out, std::string_view text) {
  if (needsQuoting(text)) {
    out += core::quote(text);
  } else {
    out += text;
  }
}

}  // namespace slog
