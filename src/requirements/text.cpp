#include "requirements/text.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace requirements {

std::vector<std::string_view> splitAll(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      return pieces;
    }
    start = end + 1;
  }
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const core::Rune rune = core::decode_rune(text.substr(pos));
    const bool space = rune.valid && core::is_space(rune.value);
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += static_cast<std::size_t>(rune.size);
  }
  if (start != std::string_view::npos) {
    out.push_back(text.substr(start));
  }
  return out;
}

std::string trimmed(std::string_view text) {
  return std::string(core::trim_space(text));
}

std::string dropContinuation(std::string_view text) {
  text = core::trim_space(text);
  if (text.ends_with('\\')) {
    text.remove_suffix(1);
  }
  return trimmed(text);
}

}  // namespace requirements
