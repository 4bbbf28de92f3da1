#pragma once

#include <chrono>
#include <compare>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace config {

// A duration setting: signed 64-bit nanoseconds, written in the duration
// notation (300ms, 1h30m, -2.5h) or as whole days (30d, -2d).
class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(std::chrono::nanoseconds value) : value_(value) {}

  // Stores the value ParseDuration reads, or 0 with its error.
  core::Status UnmarshalText(std::string_view text);
  // The same, for flag parsers.
  core::Status Set(std::string_view text) { return UnmarshalText(text); }

  constexpr std::chrono::nanoseconds Value() const { return value_; }

  // Hours, minutes and seconds: 720h0m0s, 1m0s, 100ms, 0s.
  std::string String() const;

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;

 private:
  std::chrono::nanoseconds value_{0};
};

// Whole days "[+-]<digits>d" (at most 106751, the most that fits), else the
// duration notation; days in any other form (30D, 1d12h, 1.5d) are unknown units.
core::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

constexpr Duration Seconds(std::int64_t n) { return Duration(std::chrono::seconds(n)); }
constexpr Duration Minutes(std::int64_t n) { return Duration(std::chrono::minutes(n)); }
constexpr Duration Hours(std::int64_t n) { return Duration(std::chrono::hours(n)); }
constexpr Duration Days(std::int64_t n) { return Duration(std::chrono::hours(24 * n)); }

}  // namespace config
