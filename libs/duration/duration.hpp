#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"

// The common duration notation: an optional sign, then one or more decimal
// numbers, each with an optional fraction and a unit ("ns", "us" or "µs", "ms",
// "s", "m", "h"), as in 300ms, 1h30m or -2.5h.
namespace duration {

// Reads the notation; the single text "0" (with or without sign) is zero.
// Fails with `time: invalid duration "<text>"`, `time: missing unit in duration
// "<text>"` or `time: unknown unit "<unit>" in duration "<text>"`, texts quoted
// with escapes; a value beyond the signed 64-bit nanosecond range is invalid.
core::Result<std::chrono::nanoseconds> Parse(std::string_view text);

// Hours, minutes and seconds with fractions of a second where needed (72h0m0s,
// 1m0s, 1.5s); below one second the largest fitting unit (250ms, 1.5µs, 20ns);
// zero is 0s.
std::string Format(std::chrono::nanoseconds value);

}  // namespace duration
