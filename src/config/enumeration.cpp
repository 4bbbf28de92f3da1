/*
 * Implements the case-insensitive text comparison and the type-name display used by
 * CaseInsensitiveValueInEnum.
 */
#include "config/enumeration.hpp"

#include <unicode/uchar.h>

#include "core/utf8.hpp"

namespace config {

// Walks both texts one code point at a time. Valid code points compare by simple case folding, so
// "ÖKTA" equals "ökta"; invalid sequences compare by their first byte. A text never equals a
// longer text it is a prefix of.
bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const core::Rune left = core::decode_rune(a);
    const core::Rune right = core::decode_rune(b);
    if (left.valid != right.valid) {
      return false;
    }
    if (left.valid ? u_foldCase(static_cast<UChar32>(left.value), U_FOLD_CASE_DEFAULT) !=
                         u_foldCase(static_cast<UChar32>(right.value), U_FOLD_CASE_DEFAULT)
                   : a.front() != b.front()) {
      return false;
    }
    a.remove_prefix(static_cast<std::size_t>(left.size));
    b.remove_prefix(static_cast<std::size_t>(right.size));
  }
  return a.empty() && b.empty();
}

namespace detail {

// Drops only the first "Type": "ProtocolType" becomes "Protocol".
std::string enumTypeName(std::string_view name) {
  std::string shown(name);
  if (const std::size_t at = shown.find("Type"); at != std::string::npos) {
    shown.erase(at, 4);
  }
  return shown;
}

}  // namespace detail
}  // namespace config
