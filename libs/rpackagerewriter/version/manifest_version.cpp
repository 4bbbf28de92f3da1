#include "rpackagerewriter/version/manifest_version.hpp"

#include <algorithm>
#include <charconv>

#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"

namespace version {
namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// -1, 0 or 1 by the numbers of two versions of the same set flag.
int compare(const ManifestVersion& a, const ManifestVersion& b) {
  if (!a.Set) {
    return 0;
  }
  const auto [left, right] = std::ranges::mismatch(a.Parts, b.Parts);
  if (left == a.Parts.end()) {
    return right == b.Parts.end() ? 0 : -1;
  }
  if (right == b.Parts.end()) {
    return 1;
  }
  return *left < *right ? -1 : 1;
}

// Raw becomes the text, which must parse; the version is then set.
core::Status setFrom(ManifestVersion& version, std::string text) {
  version.Raw = std::move(text);
  CORE_TRY(version.Parse());
  version.Set = true;
  return {};
}

}  // namespace

core::Status ManifestVersion::Parse() {
  std::vector<std::int64_t> numbers;
  std::string_view rest = Raw;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find_first_of("/."), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (field.empty()) {
      continue;
    }
    if (std::ranges::any_of(field, isWhitespace)) {
      return core::fail("Unable to parse version that contains whitespace: '{}'", Raw);
    }
    std::string digits;
    std::ranges::copy_if(field, std::back_inserter(digits), [](char c) { return c >= '0' && c <= '9'; });
    std::int64_t number = 0;
    if (!digits.empty() && std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc{}) {
      return core::fail("Unable to parse version: '{}'", Raw);
    }
    numbers.push_back(number);
  }
  std::int64_t* const named[] = {&Schema, &Major, &Minor};
  for (std::size_t i = 0; i < std::min(numbers.size(), std::size(named)); ++i) {
    *named[i] = numbers[i];
  }
  Parts = std::move(numbers);
  return {};
}

bool ManifestVersion::EqualsMajor(const ManifestVersion& other) const {
  return Set == other.Set && Schema == other.Schema && Major == other.Major;
}

bool ManifestVersion::LessThanMajor(const ManifestVersion& other) const {
  return Set == other.Set && (Schema < other.Schema || (Schema == other.Schema && Major < other.Major));
}

bool ManifestVersion::GreaterThan(const ManifestVersion& other) const {
  return Set == other.Set && compare(*this, other) > 0;
}

bool ManifestVersion::LessThan(const ManifestVersion& other) const {
  return Set == other.Set && compare(*this, other) < 0;
}

bool ManifestVersion::LessThanOrEqual(const ManifestVersion& other) const {
  return Set == other.Set && compare(*this, other) <= 0;
}

std::string ManifestVersion::MarshalJSON() const {
  return Set ? jsonenc::encode(jsonenc::Value(Raw)) : "null";
}

core::Status ManifestVersion::UnmarshalJSON(std::string_view json) {
  if (json == "null") {
    Set = false;
    Raw.clear();
    return {};
  }
  CORE_ASSIGN_OR_RETURN(const jsondec::Json value, jsondec::Parse(json));
  if (!value.is_string()) {
    return core::fail("json: cannot unmarshal {} into a manifest version", value.type_name());
  }
  return setFrom(*this, value.get<std::string>());
}

core::Result<ManifestVersion> ParseNewManifestVersion(std::string_view text) {
  ManifestVersion version;
  if (!text.empty()) {
    CORE_TRY(setFrom(version, std::string(text)));
  }
  return version;
}

}  // namespace version
