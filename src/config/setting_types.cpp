/*
 * Reads enumerated settings by matching text, ignoring case, against each type's list of
 * spellings. It maps the stored spellings to TLS protocol numbers and cookie SameSite modes.
 * Feature flags and the storage-access text are kept exactly as written.
 */
#include "config/setting_types.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "config/enumeration.hpp"

namespace config {
namespace {

// Stores the enumeration's spelling of the text, or the empty text and the error.
template <class T>
core::Status unmarshalEnum(T& target, std::string_view text) {
  auto matched = CaseInsensitiveValueInEnum<T>(text);
  // On no match the target becomes T{}, whose value is empty, before the error is returned, so an
  // earlier value is never left behind. For example, "1.2" matches, while "TLS1.2" fails and
  // leaves the value empty.
  target = matched.value_or(T{});
  if (!matched) {
    return core::fail(matched.error());
  }
  return {};
}

}  // namespace

std::vector<TLSVersion> TLSVersion::Enumerate() { return {{"1.0"}, {"1.1"}, {"1.2"}, {"1.3"}}; }

core::Status TLSVersion::UnmarshalText(std::string_view text) { return unmarshalEnum(*this, text); }

std::uint16_t TLSVersion::Version() const {
  // These are the TLS wire version codes, with major 3 and minor 1 to 4, so "1.2" gives 0x0303.
  if (value == "1.0") return 0x0301;
  if (value == "1.1") return 0x0302;
  if (value == "1.2") return 0x0303;
  if (value == "1.3") return 0x0304;
  return 0;
}

std::vector<SameSiteOptions> SameSiteOptions::Enumerate() { return {{"None"}, {"Lax"}}; }

std::vector<SameSiteOptions> SameSiteOptions::EnumerateInternal() { return {{""}, {"Strict"}}; }

core::Status SameSiteOptions::UnmarshalText(std::string_view text) { return unmarshalEnum(*this, text); }

CookieSameSite SameSiteOptions::CookieValue() const {
  if (value.empty()) return CookieSameSite::kDefault;
  if (value == "Lax") return CookieSameSite::kLax;
  if (value == "Strict") return CookieSameSite::kStrict;
  if (value == "None") return CookieSameSite::kNone;
  // No Status can be returned from here, so the bad text is written to stderr before the program
  // aborts.
  std::fprintf(stderr, "invalid SameSite value %s\n", value.c_str());
  std::abort();
}

core::Status FeatureFlags::UnmarshalText(std::string_view text) {
  // Every call appends, so duplicates are kept and no text is rejected.
  emplace_back(text);
  return {};
}

// The comparison is exact and case-sensitive, unlike the enumerated readers.
bool FeatureFlags::HasEnabled(std::string_view name) const { return std::ranges::find(*this, name) != end(); }

core::Status LedgraveStorageAccess::UnmarshalText(std::string_view text) {
  value = text;
  return {};
}

// The comparison is case-sensitive, so UnmarshalText stores "Owner" but IsValid rejects it.
bool LedgraveStorageAccess::IsValid() const { return value == "all" || value == "group" || value == "owner"; }

}  // namespace config
