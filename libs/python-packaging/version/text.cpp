/*
 * Text predicates for version parsing: a check for ASCII digit runs, and a case-insensitive
 * equality that compares ASCII letters directly and other characters by Unicode case folding.
 */
#include "internal/text.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/uchar.h>

#include "core/utf8.hpp"

namespace pypkg::version {

bool isASCIIDigits(std::string_view text) {
  // Empty text is not digits, and only ASCII '0' to '9' count.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const unsigned char ca = static_cast<unsigned char>(a.front());
    const unsigned char cb = static_cast<unsigned char>(b.front());
    if (ca < 0x80 && cb < 0x80) {
      // Two ASCII characters fold together only as the two cases of a letter.
      if ((ca | 0x20) != (cb | 0x20) || (ca != cb && !std::isalpha(ca))) {
        return false;
      }
      a.remove_prefix(1);
      b.remove_prefix(1);
      continue;
    }
    const core::Rune ra = core::decode_rune(a);
    const core::Rune rb = core::decode_rune(b);
    if (ra.valid != rb.valid) {
      return false;
    }
    // Folding lets 's' equal long s (ſ). An invalid byte matches only an identical byte.
    if (ra.valid ? u_foldCase(static_cast<UChar32>(ra.value), U_FOLD_CASE_DEFAULT) !=
                       u_foldCase(static_cast<UChar32>(rb.value), U_FOLD_CASE_DEFAULT)
                 : a.front() != b.front()) {
      return false;
    }
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
  }
  // Text that is only a prefix of the other does not match.
  return a.empty() && b.empty();
}

}  // namespace pypkg::version
