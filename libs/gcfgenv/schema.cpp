/*
 * Builds descriptors, looks up their tags, sections and templates, and parses setting text into
 * booleans, integers and floating numbers. For an integer, baseFor picks a base from the declared
 * notations and the text. scanInteger reads sign, prefix and digits into a magnitude with an
 * overflow flag, readInteger rejects leftover characters, and parseSigned or parseUnsigned check
 * the range for the bit width. Number failures read "failed to parse "TEXT" as TYPE: REASON".
 */
#include "gcfgenv/schema.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace gcfgenv {

// Works on a temporary and returns it moved, so calls chain on a descriptor under construction.
FieldDesc FieldDesc::Ini(std::string_view declaration) && {
  ini = declaration;
  return std::move(*this);
}

FieldDesc FieldDesc::With(std::string_view key, std::string_view value) && {
  tags.push_back(Tag{key, value});
  return std::move(*this);
}

namespace {

// The first tag with the key wins, so later values of a repeated key are never seen.
std::optional<std::string_view> findTag(const std::vector<Tag>& tags, std::string_view key) {
  for (const Tag& tag : tags) {
    if (tag.key == key) {
      return tag.value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> FieldDesc::TagValue(std::string_view key) const { return findTag(tags, key); }

SectionDesc SectionDesc::With(std::string_view key, std::string_view value) && {
  tags.push_back(Tag{key, value});
  return std::move(*this);
}

std::optional<std::string_view> SectionDesc::TagValue(std::string_view key) const { return findTag(tags, key); }

const SectionDesc* RecordDesc::Find(std::string_view name) const {
  for (const SectionDesc& section : sections) {
    if (section.name == name) {
      return &section;
    }
  }
  return nullptr;
}

const SectionDesc* RecordDesc::TemplateOf(const SectionDesc& section) const {
  // The template of Builder is the section Default_Builder. It counts only if it is plain and
  // describes the same structure, since it is copied into new subsections.
  const SectionDesc* templ = Find(fmt::format("Default_{}", section.name));
  if (templ == nullptr || templ->named() || templ->record != section.record) {
    return nullptr;
  }
  return templ;
}

namespace detail {
namespace {

constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above any base, so a character that is neither letter nor digit ends the digits.
  return 99;
}

// The integer read from the front of a text; what follows it is left over.
struct Scanned {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  std::size_t length = 0;  // characters read, sign and prefix included
};

// Reads digits of `base` from the front; with base 0 the general form: a prefix
// 0x, 0o, 0b or a bare leading 0 picks the base, else decimal, and "_" may
// separate digits (or follow a prefix).
std::optional<Scanned> scanInteger(std::string_view text, int base) {
  Scanned scanned;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    scanned.negative = text[pos] == '-';
    ++pos;
  }
  const bool general = base == 0;
  bool previous_is_digit = false;  // a prefix counts as a digit for "_" placement
  if (general) {
    base = 10;
    // A prefix needs a character after the 0. "0" alone is decimal zero, "0x1f" is 31, "0b101" is
    // 5, and "017" is octal 15 with its 0 read as a digit. "0x" alone has no digits and fails.
    if (pos + 1 < text.size() && text[pos] == '0') {
      switch (lower(text[pos + 1])) {
        case 'x': base = 16; pos += 2; previous_is_digit = true; break;
        case 'o': base = 8; pos += 2; previous_is_digit = true; break;
        case 'b': base = 2; pos += 2; previous_is_digit = true; break;
        default: base = 8; break;  // the leading 0 is read as a digit below
      }
    }
  }
  bool any_digit = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    // In the general form "_" may follow only a digit or the prefix, so "1_000" and "0x_ff" pass
    // while "1__0", "_1" and a trailing "_" fail. In other forms "_" just ends the scan.
    if (general && c == '_') {
      if (!previous_is_digit) {
        return std::nullopt;
      }
      previous_is_digit = false;
      continue;
    }
    const int digit = digitValue(c);
    // The first non-digit of the base ends the scan and is left for the caller: in base 8, "09"
    // stops after the 0.
    if (digit >= base) {
      break;
    }
    const auto wide_base = static_cast<std::uint64_t>(base);
    // Tests before multiplying whether magnitude * base + digit would pass the 64-bit maximum. The
    // flag stays set while the wrapped magnitude keeps being built, so the whole digit run is
    // still consumed.
    if (scanned.magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) /
                                wide_base) {
      scanned.overflow = true;
    }
    scanned.magnitude = scanned.magnitude * wide_base + static_cast<std::uint64_t>(digit);
    any_digit = true;
    previous_is_digit = true;
  }
  if (!any_digit || !previous_is_digit) {
    return std::nullopt;
  }
  scanned.length = pos;
  return scanned;
}

// Which base reads the text under the notations, or the "ambiguous" failure.
core::Result<int> baseFor(std::string_view text, IntModes modes) {
  const bool hex_prefix = text.starts_with("0x") || text.starts_with("-0x");
  const bool zero_prefix = text.starts_with("0") || text.starts_with("-0");
  // With decimal only, "0x10" reads 0 plus extra characters. Hexadecimal only reads "ff" as 255,
  // and decimal with hexadecimal reads "010" as 10. Decimal with octal reads "010" as 8 through
  // the general form. Hexadecimal with octal demands a leading 0; no notation, or all three, takes
  // the general form.
  switch (modes & (kDecimal | kHexadecimal | kOctal)) {
    case kDecimal: return 10;
    case kHexadecimal: return hex_prefix ? 0 : 16;
    case kDecimal | kHexadecimal: return hex_prefix ? 0 : 10;
    case kOctal: return 8;
    case kDecimal | kOctal: return zero_prefix && !hex_prefix ? 0 : 10;
    case kHexadecimal | kOctal:
      if (!zero_prefix) {
        return core::fail("ambiguous integer value; must include '0' prefix");
      }
      return 0;
    default: return 0;
  }
}

core::Result<Scanned> readInteger(std::string_view text, IntModes modes, std::string_view type_name) {
  CORE_ASSIGN_OR_RETURN(const int base, baseFor(text, modes));
  const std::optional<Scanned> scanned = scanInteger(text, base);
  if (!scanned) {
    return core::fail("failed to parse {} as {}: {}", core::quote(text), type_name, kInvalidSyntax);
  }
  // A readable front is not enough: "12ab" fails with extra characters "ab".
  if (scanned->length < text.size()) {
    return core::fail("failed to parse {} as {}: extra characters {}", core::quote(text), type_name,
                      core::quote(text.substr(scanned->length)));
  }
  return *scanned;
}

}  // namespace

// Removes every space, inner ones too, so "1 000" becomes "1000"; tabs stay.
std::string withoutBlanks(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ') {
      kept += c;
    }
  }
  return kept;
}

core::Result<bool> parseBool(std::string_view text) {
  // Comparison ignores ASCII case, nothing is trimmed, and the failure quotes the lowered word, so
  // "Maybe" reports `maybe`.
  std::string word(text);
  for (char& c : word) {
    c = lower(c);
  }
  if (word == "true" || word == "yes" || word == "on" || word == "1") {
    return true;
  }
  if (word == "false" || word == "no" || word == "off" || word == "0") {
    return false;
  }
  return core::fail("failed to parse bool `{}`", word);
}

core::Result<std::int64_t> parseSigned(std::string_view text, IntModes modes, int bits,
                                       std::string_view type_name) {
  CORE_ASSIGN_OR_RETURN(const Scanned scanned, readInteger(text, modes, type_name));
  // bits must be 1 to 64. The negative side reaches one further than the positive one: for 8 bits,
  // -128 passes and 128 is out of range.
  const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // the magnitude of the smallest value
  if (scanned.overflow || scanned.magnitude > (scanned.negative ? limit : limit - 1)) {
    return core::fail("failed to parse {} as {}: {}", core::quote(text), type_name, kOutOfRange);
  }
  // Negation happens in unsigned arithmetic, so a magnitude of 2^63 with a minus sign gives the
  // smallest int64 without signed overflow.
  return scanned.negative ? static_cast<std::int64_t>(~scanned.magnitude + 1)
                          : static_cast<std::int64_t>(scanned.magnitude);
}

core::Result<std::uint64_t> parseUnsigned(std::string_view text, IntModes modes, int bits,
                                          std::string_view type_name) {
  CORE_ASSIGN_OR_RETURN(const Scanned scanned, readInteger(text, modes, type_name));
  // "-0" reads as 0; any other negative text is a syntax error, not a range error.
  if (scanned.negative && scanned.magnitude != 0) {
    return core::fail("failed to parse {} as {}: {}", core::quote(text), type_name, kInvalidSyntax);
  }
  // 64 bits is handled apart because shifting a 64-bit one by 64 is undefined. For 8 bits the
  // largest value is 255.
  const std::uint64_t max = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  if (scanned.overflow || scanned.magnitude > max) {
    return core::fail("failed to parse {} as {}: {}", core::quote(text), type_name, kOutOfRange);
  }
  return scanned.magnitude;
}

core::Result<double> parseFloat(std::string_view text, int bits, std::string_view type_name) {
  // from_chars takes no leading "+", so one is dropped here, and a following "-" as in "+-1" is
  // refused as invalid syntax.
  const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::invalid_argument || (digits.data() != text.data() && digits.starts_with('-'))) {
    return core::fail("failed to parse {} as {}: {}", core::quote(text), type_name, kInvalidSyntax);
  }
  // A value too large for a double is out of range, and so is a finite value beyond the float
  // range, such as 1e39, for 32 bits. This is checked before leftover characters.
  if (ec == std::errc::result_out_of_range ||
      (bits == 32 && std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())) {
    return core::fail("failed to parse {} as {}: {}", core::quote(text), type_name, kOutOfRange);
  }
  if (end != digits.data() + digits.size()) {
    return core::fail("failed to parse {} as {}: extra characters {}", core::quote(text), type_name,
                      core::quote(std::string_view(end, digits.data() + digits.size())));
  }
  return value;
}

std::vector<std::string_view> commaParts(std::string_view text) {
  std::vector<std::string_view> parts;
  // Splits at every comma with no trimming: "a,,b" gives "a", "", "b", and an empty text gives one
  // empty part. The parts view the caller's text, which must outlive them.
  for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
    parts.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace detail
}  // namespace gcfgenv
