/*
 * Parses duration settings. Whole-day texts are handled here and every other text goes to the
 * general duration parser. Duration keeps the result and formats it back in hours, minutes and
 * seconds.
 */
#include "config/duration.hpp"

#include <charconv>

#include <re2/re2.h>

#include "config/startup.hpp"
#include "core/text.hpp"
#include "duration/duration.hpp"

namespace config {
namespace {

// 106751 days × 86400 s × 10^9 ns is about 9.2233×10^18, just under 2^63 − 1; 106752 days would
// exceed it.
constexpr std::int64_t kMaxDays = 106751;  // the most whole days within 2^63 nanoseconds

}  // namespace

core::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  std::string sign;
  std::string digits;
  if (!RE2::FullMatch(text, DayDurationPattern(), &sign, &digits)) {
    return duration::Parse(text);
  }
  std::int64_t days = 0;
  // from_chars fails on digit runs beyond int64, which is reported as out of range.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), days).ec != std::errc{}) {
    return core::fail("invalid duration {}: value out of range", core::quote(text));
  }
  if (days > kMaxDays) {
    return core::fail("invalid duration {}: the maximum is {}d", core::quote(text), kMaxDays);
  }
  const std::chrono::nanoseconds value = std::chrono::hours(24 * days);
  return sign == "-" ? -value : value;
}

core::Status Duration::UnmarshalText(std::string_view text) {
  auto parsed = ParseDuration(text);
  // A failed parse stores 0 and does not keep the previous value.
  value_ = parsed.value_or(std::chrono::nanoseconds(0));
  if (!parsed) {
    return core::fail(parsed.error());
  }
  return {};
}

std::string Duration::String() const { return duration::Format(value_); }

}  // namespace config
