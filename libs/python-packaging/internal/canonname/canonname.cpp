#include "python-packaging/internal/canonname/canonname.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace pypkg::canonname {

namespace {

constexpr char32_t kCapitalIWithDot = 0x0130;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

bool isSeparator(char byte) {
  return byte == '-' || byte == '_' || byte == '.';
}

bool isCased(char32_t rune) {
  return u_hasBinaryProperty(static_cast<UChar32>(rune), UCHAR_CASED) != 0;
}

// Case-ignorable as Unicode defines it for case mapping: the mark, format and
// modifier categories plus the word-break MidLetter, MidNumLet and Single_Quote
// characters.
bool isCaseIgnorable(char32_t rune) {
  constexpr uint32_t kCategories = U_GC_MN_MASK | U_GC_ME_MASK | U_GC_CF_MASK | U_GC_LM_MASK | U_GC_SK_MASK;
  if ((U_GET_GC_MASK(static_cast<UChar32>(rune)) & kCategories) != 0) {
    return true;
  }
  static constexpr std::array<char32_t, 17> kWordBreakMids = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F,
                                                              0x05F4, 0x2018, 0x2019, 0x2024, 0x2027, 0xFE13,
                                                              0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
  return std::binary_search(kWordBreakMids.begin(), kWordBreakMids.end(), rune);
}

// What decides a sigma's context on one side: a cased character, or anything else
// that is not case-ignorable (the text's edge counts as neither).
enum class Neighbour { kCased, kUncased, kEdge };

// Whether one character ends the walk for a sigma's context, and what it is. A
// separator has become "-" by the time Python lower-cases the name, so it decides
// as an uncased character, even "." (which alone would be case-ignorable).
std::optional<Neighbour> decides(const core::Rune& rune) {
  if (!rune.valid || (rune.value < 0x80 && isSeparator(static_cast<char>(rune.value)))) {
    return Neighbour::kUncased;
  }
  if (isCaseIgnorable(rune.value)) {
    return std::nullopt;
  }
  return isCased(rune.value) ? Neighbour::kCased : Neighbour::kUncased;
}

Neighbour previousNonIgnorable(std::string_view before) {
  while (!before.empty()) {
    const core::Rune rune = core::decode_last_rune(before);
    if (const auto neighbour = decides(rune)) {
      return *neighbour;
    }
    before.remove_suffix(rune.size);
  }
  return Neighbour::kEdge;
}

Neighbour nextNonIgnorable(std::string_view after) {
  while (!after.empty()) {
    const core::Rune rune = core::decode_rune(after);
    if (const auto neighbour = decides(rune)) {
      return *neighbour;
    }
    after.remove_prefix(rune.size);
  }
  return Neighbour::kEdge;
}

// A capital sigma ends a word (and lowers to final sigma) when a cased character
// precedes it and none follows, case-ignorable characters skipped on both sides.
bool isFinalSigma(std::string_view name, size_t start, size_t end) {
  return previousNonIgnorable(name.substr(0, start)) == Neighbour::kCased &&
         nextNonIgnorable(name.substr(end)) != Neighbour::kCased;
}

bool isNormalized(std::string_view name) {
  bool after_hyphen = false;
  for (size_t i = 0; i < name.size();) {
    const char byte = name[i];
    if (static_cast<unsigned char>(byte) < 0x80) {
      if ((byte >= 'A' && byte <= 'Z') || byte == '.' || byte == '_' || (byte == '-' && after_hyphen)) {
        return false;
      }
      after_hyphen = byte == '-';
      ++i;
      continue;
    }
    const core::Rune rune = core::decode_rune(name.substr(i));
    if (rune.valid && (rune.value == kCapitalIWithDot || core::to_lower(rune.value) != rune.value)) {
      return false;
    }
    after_hyphen = false;
    i += rune.size;
  }
  return true;
}

}  // namespace

std::string Normalize(std::string_view name) {
  if (isNormalized(name)) {
    return std::string(name);
  }
  std::string out;
  out.reserve(name.size() + 1);
  bool in_separator_run = false;
  for (size_t i = 0; i < name.size();) {
    const char byte = name[i];
    if (static_cast<unsigned char>(byte) < 0x80) {
      if (isSeparator(byte)) {
        if (!in_separator_run) {
          out += '-';
        }
        in_separator_run = true;
      } else {
        out += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
        in_separator_run = false;
      }
      ++i;
      continue;
    }
    in_separator_run = false;
    const core::Rune rune = core::decode_rune(name.substr(i));
    if (!rune.valid) {
      out += byte;
    } else if (rune.value == kCapitalIWithDot) {
      out += "i\xCC\x87";
    } else if (rune.value == kCapitalSigma) {
      core::append_utf8(out, isFinalSigma(name, i, i + rune.size) ? kFinalSigma : kSmallSigma);
    } else {
      core::append_utf8(out, core::to_lower(rune.value));
    }
    i += rune.size;
  }
  return out;
}

}  // namespace pypkg::canonname
