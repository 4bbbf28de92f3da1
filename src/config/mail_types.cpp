/*
 * Reads the mail text enumerations and checks them. UnmarshalText lower-cases the input, stores it
 * and always reports success. A bad value therefore shows up only when IsValid compares the stored
 * text against its fixed list of values.
 */
#include "config/mail_types.hpp"

#include <algorithm>
#include <initializer_list>

#include "core/text.hpp"


namespace config {
namespace {

// This is a linear search of a short list; the std::string value is compared with each
// string_view.
bool oneOf(const std::string& value, std::initializer_list<std::string_view> valid) {
  return std::ranges::find(valid, value) != valid.end();
}

}  // namespace

core::Status MailProvider::UnmarshalText(std::string_view text) {
  // Nothing is rejected here, so an unknown provider such as "SMTPS" is stored as "smtps" and
  // fails only in IsValid.
  value = core::to_lower(text);
  return {};
}

bool MailProvider::IsValid() const { return oneOf(value, {"none", "smtp", "sendmail", "file"}); }

core::Status StartTLSPolicy::UnmarshalText(std::string_view text) {
  value = core::to_lower(text);
  // The test runs after lower-casing, so "Always" and "ALWAYS" are also stored as "required".
  if (value == "always") {
    value = "required";
  }
  return {};
}

bool StartTLSPolicy::IsValid() const { return oneOf(value, {"required", "detect", "never"}); }

core::Status EmailDetailLevel::UnmarshalText(std::string_view text) {
  value = core::to_lower(text);
  return {};
}

bool EmailDetailLevel::IsValid() const { return oneOf(value, {"minimal", "verbose"}); }

}  // namespace config
