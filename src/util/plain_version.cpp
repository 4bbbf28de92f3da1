/*
 * Implements the lenient version value. Parse splits Raw into numbers, and the JSON, text and
 * database readers each store the text in Raw, call Parse and set Set only when it succeeds. The
 * writers emit Raw, or null when the version is unset. Both comparisons first order unset before
 * set and then compare the number lists; one pads short lists and breaks ties by text, the other
 * counts missing numbers as zeros.
 */
#include "util/plain_version.hpp"

#include <algorithm>
#include <charconv>
#include <compare>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "jsonenc/jsonenc.hpp"

namespace util {
namespace {

bool isASCIIWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

int sign(std::strong_ordering order) {
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Unset orders before set; nullopt when both are set and the numbers decide.
std::optional<int> compareSetFlags(const Version& a, const Version& b) {
  if (!a.Set) {
    return b.Set ? -1 : 0;
  }
  if (!b.Set) {
    return 1;
  }
  return std::nullopt;
}

}  // namespace

std::string Version::Short() const {
  return fmt::format("{}.{}", Major, Minor);
}

core::Status Version::Parse() {
  std::vector<std::int64_t> parts;
  const std::string_view raw = Raw;
  for (std::size_t start = 0; start < raw.size();) {
    // A field ends at the next "-" or ".", so "1..2-" gives the fields "1" and "2".
    const std::size_t end = std::min(raw.find_first_of("-.", start), raw.size());
    if (end == start) {
      ++start;  // runs of separators and separators at either end make no field
      continue;
    }
    const std::string_view field = raw.substr(start, end - start);
    start = end;

    // White space is a single byte in UTF-8, so a byte scan sees exactly the
    // characters a character scan would.
    if (std::ranges::any_of(field, isASCIIWhitespace)) {
      return core::fail("unable to parse version that contains whitespace: '{}'", Raw);
    }
    std::string digits;
    // Non-digits are dropped inside a field, so "0rc1" reads as 1 and "a" reads as 0.
    std::ranges::copy_if(field, std::back_inserter(digits), [](char c) { return c >= '0' && c <= '9'; });
    if (digits.empty()) {
      digits = "0";
    }
    std::int64_t number = 0;
    // Only digits remain here, so from_chars fails only on a value beyond the int64 range, such as
    // 2^63, and that ends the parse.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc{}) {
      return core::fail("unable to parse version: '{}'", Raw);
    }
    parts.push_back(number);
  }

  // Only the first four numbers go into named fields; when there are fewer, the later fields keep
  // their earlier values.
  std::int64_t* const named[] = {&Major, &Minor, &Patch, &Rev};
  for (std::size_t i = 0; i < std::min(parts.size(), std::size(named)); ++i) {
    *named[i] = parts[i];
  }
  // Members change only here and just above, after every field has parsed, so a failure leaves the
  // version untouched.
  Parts = std::move(parts);
  return {};
}

std::string Version::MarshalJSON() const {
  return Set ? jsonenc::encode(jsonenc::Value(Raw)) : "null";
}

core::Status Version::UnmarshalJSON(std::string_view json) {
  if (json == "null") {
    *this = Version{};
    return {};
  }
  nlohmann::json value;
  try {
    // nlohmann throws parse_error on malformed text such as an unterminated string, and it becomes
    // a failed status. Valid JSON that is not a string is rejected by the overload that follows.
    value = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error& err) {
    return core::fail("{}", err.what());
  }
  return UnmarshalJSON(value);
}

// Raw is replaced before parsing; on failure Set keeps its old value.
core::Status Version::unmarshalString(std::string text) {
  Raw = std::move(text);
  if (auto parsed = Parse(); !parsed) {
    return parsed;
  }
  Set = true;
  return {};
}

core::Status Version::UnmarshalText(std::string_view text) {
  *this = Version{};
  Raw = text;
  if (text.empty()) {
    return {};
  }
  if (auto parsed = Parse(); !parsed) {
    return parsed;
  }
  Set = true;
  return {};
}

DbValue Version::Value() const {
  if (!Set) {
    return nullptr;
  }
  return Raw;
}

core::Status Version::Scan(const DbValue& value) {
  std::string text;
  if (const auto* str = std::get_if<std::string>(&value)) {
    text = *str;
  } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
    text.assign(bytes->begin(), bytes->end());
  } else {
    // Raw and the numbers are left as they were; only Set is cleared.
    Set = false;
    return {};
  }
  Raw = std::move(text);
  if (auto parsed = Parse(); !parsed) {
    // On failure Raw is emptied, but Set keeps its previous value.
    Raw.clear();
    return parsed;
  }
  Set = true;
  return {};
}

core::Result<Version> ParseNewVersion(std::string_view text) {
  Version version;
  version.Raw = text;
  if (text.empty()) {
    return version;
  }
  if (auto parsed = version.Parse(); !parsed) {
    return std::unexpected(parsed.error());
  }
  version.Set = true;
  return version;
}

Version NewVersion(std::int64_t major, std::int64_t minor, std::int64_t patch) {
  return Version{.Raw = fmt::format("{}.{}.{}", major, minor, patch),
                 .Major = major,
                 .Minor = minor,
                 .Patch = patch,
                 .Rev = 0,
                 .Parts = {major, minor, patch},
                 .Set = true};
}

int CompareVersions(const Version& a, const Version& b) {
  if (auto by_flags = compareSetFlags(a, b)) {
    return *by_flags;
  }
  // Short lists are padded to five numbers (not four), so 1.0.0.0 orders below 1.0.
  const auto padded = [](std::vector<std::int64_t> parts) {
    if (parts.size() < 4) {
      parts.resize(5, 0);
    }
    return parts;
  };
  const std::vector<std::int64_t> pa = padded(a.Parts);
  const std::vector<std::int64_t> pb = padded(b.Parts);
  if (const auto order = std::lexicographical_compare_three_way(pa.begin(), pa.end(), pb.begin(), pb.end());
      order != 0) {
    return sign(order);
  }
  // Equal numbers fall to the text. "1.0" and "1.0.0" both pad to 1 and four zeros, and "1.0" is a
  // prefix, so the result is -1. "01.2" orders below "1.2" because '0' < '1'.
  return sign(a.Raw <=> b.Raw);
}

int CompareVersionsNumeric(const Version& a, const Version& b) {
  if (auto by_flags = compareSetFlags(a, b)) {
    return *by_flags;
  }
  const std::size_t count = std::max(a.Parts.size(), b.Parts.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t x = i < a.Parts.size() ? a.Parts[i] : 0;
    const std::int64_t y = i < b.Parts.size() ? b.Parts[i] : 0;
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace util
