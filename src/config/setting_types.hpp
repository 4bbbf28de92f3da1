#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// Enumerated and list settings with readers of their own.
namespace config {

// A TLS protocol version: "1.0", "1.1", "1.2" or "1.3", matched ignoring case.
struct TLSVersion {
  static constexpr std::string_view kTypeName = "TLSVersion";
  std::string value;

  static std::vector<TLSVersion> Enumerate();
  // Stores the matched spelling, or the empty text and the error.
  core::Status UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }
  // The protocol number: 0x0301 to 0x0304, or 0 for any other text.
  std::uint16_t Version() const;

  bool operator==(const TLSVersion&) const = default;
};

// How a cookie library writes the SameSite attribute.
enum class CookieSameSite { kDefault, kLax, kStrict, kNone };

// The SameSite attribute of cookies: "Lax" or "None" (documented), "Strict" or
// the empty text (accepted), matched ignoring case.
struct SameSiteOptions {
  static constexpr std::string_view kTypeName = "SameSiteOptions";
  std::string value;

  static std::vector<SameSiteOptions> Enumerate();
  static std::vector<SameSiteOptions> EnumerateInternal();
  core::Status UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }
  const std::string& Value() const { return value; }
  // The empty text omits the attribute. Any text the reader would not store is a
  // fault of the program and stops it.
  CookieSameSite CookieValue() const;

  bool operator==(const SameSiteOptions&) const = default;
};

// Enabled feature flags: each INI line (or override) adds one entry as written.
struct FeatureFlags : std::vector<std::string> {
  core::Status UnmarshalText(std::string_view text);
  // Whether an entry is exactly the name.
  bool HasEnabled(std::string_view name) const;
};

// Who may read the data of the usage-data sidecar: "all", "group" or "owner";
// kept as written and checked by IsValid.
struct LedgraveStorageAccess {
  std::string value;

  core::Status UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }
  bool IsValid() const;
};

// The Apache format of the access log: "common" or "combined".
using AccessLogFormat = std::string;

}  // namespace config
