#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace util {

// A value as a database driver exchanges it: NULL, an integer, a float, a
// boolean, text or a byte string.
using DbValue =
    std::variant<std::nullptr_t, std::int64_t, double, bool, std::string, std::vector<std::uint8_t>>;

// A plain dotted version (4.3.2, 2026.11.0, 0.9-12) of R, the server or other
// software. It parses leniently, orders by its numbers and keeps its text.
struct Version {
  std::string Raw;  // the text it was made from, unchanged
  std::int64_t Major = 0;
  std::int64_t Minor = 0;
  std::int64_t Patch = 0;
  std::int64_t Rev = 0;
  std::vector<std::int64_t> Parts;  // all numbers in order
  bool Set = false;                 // false for an unset version (none given)

  const std::string& String() const { return Raw; }

  // "<major>.<minor>".
  std::string Short() const;

  // Same text and same set flag; the numbers are not consulted.
  bool Equals(const Version& other) const { return Raw == other.Raw && Set == other.Set; }

  // Reads Raw into Parts, Major, Minor, Patch and Rev; leaves Set alone. Fields
  // separated by "-" or "." keep their ASCII digits only (none counts as 0); ASCII
  // white space or a number beyond 64 bits fails and changes nothing.
  core::Status Parse();

  // JSON text: the string of Raw for a set version (as the program's JSON
  // writer renders it), else null.
  std::string MarshalJSON() const;

  // From JSON text: null unsets; a string becomes Raw and is parsed (an empty
  // string gives a set version without numbers; a parse error leaves Raw
  // replaced); anything else fails.
  core::Status UnmarshalJSON(std::string_view json);

  // The same for a value already decoded from a larger document (a
  // nlohmann::json or ordered_json).
  template <class BasicJson>
  requires requires(const BasicJson& json) { json.is_null(); }
  core::Status UnmarshalJSON(const BasicJson& value) {
    if (value.is_null()) {
      *this = Version{};
      return {};
    }
    if (!value.is_string()) {
      return core::fail("json: cannot unmarshal {} into a version", value.type_name());
    }
    return unmarshalString(value.template get_ref<const std::string&>());
  }

  // Replaces the version by the text, set when the text is non-empty and parses.
  core::Status UnmarshalText(std::string_view text);

  // Database form: Raw as text, or NULL when unset.
  DbValue Value() const;

  // From a database value: text or bytes become Raw and are parsed (Raw is
  // emptied when that fails); any other value, NULL included, only unsets.
  core::Status Scan(const DbValue& value);

 private:
  core::Status unmarshalString(std::string text);
};

// The empty text gives an unset version; any other text is parsed.
core::Result<Version> ParseNewVersion(std::string_view text);

// The set version "<major>.<minor>.<patch>".
Version NewVersion(std::int64_t major, std::int64_t minor, std::int64_t patch);

// -1, 0 or 1. Unset orders first. Then the numbers decide, a list of fewer than
// four numbers extended with zeros to five (so 1.0.0.0, taken as it stands,
// orders below 1.0); a tie goes to the byte order of the texts, so only
// identical texts give 0.
int CompareVersions(const Version& a, const Version& b);

// -1, 0 or 1 by the numbers alone, a missing number counting as 0.
int CompareVersionsNumeric(const Version& a, const Version& b);

// JSON hooks for nlohmann: a version is written as its JSON form. Reading one
// inside a record decoded with get<>() throws nlohmann's json::exception on a
// bad value, like every other conversion there; record decoders catch it and
// return a core::Error. Code outside a get<>() call uses UnmarshalJSON instead.
template <class BasicJson>
void to_json(BasicJson& json, const Version& version) {
  if (version.Set) {
    json = version.Raw;
  } else {
    json = nullptr;
  }
}

template <class BasicJson>
void from_json(const BasicJson& json, Version& version) {
  if (auto decoded = version.UnmarshalJSON(json); !decoded) {
    throw BasicJson::other_error::create(501, decoded.error().message(), &json);
  }
}

}  // namespace util
