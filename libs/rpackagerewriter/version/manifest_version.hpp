#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace version {

// A manifest revision such as v4/12.3: numbers separated by "/" and ".", the
// first three called schema, major and minor. The zero value means "no version".
struct ManifestVersion {
  std::string Raw;  // the text it was made from
  std::int64_t Schema = 0;
  std::int64_t Major = 0;
  std::int64_t Minor = 0;
  std::vector<std::int64_t> Parts;  // every number in order
  bool Set = false;                 // a non-empty text was given and parsed

  // Fills Parts, Schema, Major and Minor from Raw; leaves Set, and the named
  // numbers beyond the parts found, as they are. Fields between separators keep
  // their ASCII digits only (none counts as 0); a field with white space fails
  // with "Unable to parse version that contains whitespace: '<Raw>'", a number
  // beyond 64 bits with "Unable to parse version: '<Raw>'".
  core::Status Parse();

  // Same text and same set flag.
  bool Equals(const ManifestVersion& other) const { return Raw == other.Raw && Set == other.Set; }
  // Both set or both unset, with equal schema and major.
  bool EqualsMajor(const ManifestVersion& other) const;
  // Both set or both unset, and a smaller schema, or the same schema and a smaller major.
  bool LessThanMajor(const ManifestVersion& other) const;

  // By the numbers, part by part; a list that is a prefix of a longer one is
  // smaller. False whenever one is set and the other is not.
  bool GreaterThan(const ManifestVersion& other) const;
  bool LessThan(const ManifestVersion& other) const;
  bool LessThanOrEqual(const ManifestVersion& other) const;

  const std::string& String() const { return Raw; }

  // Raw as a JSON string when set, else null.
  std::string MarshalJSON() const;
  // null unsets (clearing Raw only); a JSON string becomes Raw, is parsed and sets.
  core::Status UnmarshalJSON(std::string_view json);
};

// A set version of the text; the empty text gives the zero value. The parse
// failure of a text that does not read.
core::Result<ManifestVersion> ParseNewManifestVersion(std::string_view text);

}  // namespace version
