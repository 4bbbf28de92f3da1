#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

// The text enumerations of the mail settings: stored lower-cased, never refused
// when read, checked by IsValid.
namespace config {

// "none", "smtp", "sendmail" or "file".
struct MailProvider {
  std::string value;
  core::Status UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }
  bool IsValid() const;
};

// "required", "detect" or "never"; "always" is stored as "required".
struct StartTLSPolicy {
  std::string value;
  core::Status UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }
  bool IsValid() const;
};

// "minimal" or "verbose".
struct EmailDetailLevel {
  std::string value;
  core::Status UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }
  bool IsValid() const;
};

}  // namespace config
