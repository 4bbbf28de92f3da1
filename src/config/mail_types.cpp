#include "config/mail_types.hpp"

#include <algorithm>
#include <initializer_list>

namespace config {
namespace {

std::string lowered(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

bool oneOf(const std::string& value, std::initializer_list<std::string_view> valid) {
  return std::ranges::find(valid, value) != valid.end();
}

}  // namespace

core::Status MailProvider::UnmarshalText(std::string_view text) {
  value = lowered(text);
  return {};
}

bool MailProvider::IsValid() const { return oneOf(value, {"none", "smtp", "sendmail", "file"}); }

core::Status StartTLSPolicy::UnmarshalText(std::string_view text) {
  value = lowered(text);
  if (value == "always") {
    value = "required";
  }
  return {};
}

bool StartTLSPolicy::IsValid() const { return oneOf(value, {"required", "detect", "never"}); }

core::Status EmailDetailLevel::UnmarshalText(std::string_view text) {
  value = lowered(text);
  return {};
}

bool EmailDetailLevel::IsValid() const { return oneOf(value, {"minimal", "verbose"}); }

}  // namespace config
