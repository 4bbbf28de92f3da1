/*
 * Splits text into every piece between separators, keeping empty pieces.
 */
#include "internal/text.hpp"

namespace config {

// Always returns at least one part. "" gives {""}, and "a,,b" split at ',' finds ',' at 1 and 2,
// giving "a", "" and then "b"; a trailing separator adds a final empty part.
std::vector<std::string_view> splitAll(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) {
      return parts;
    }
    from = at + 1;
  }
}

}  // namespace config
