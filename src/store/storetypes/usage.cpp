/*
 * Formats storage usage figures as text: byte counts in the largest binary unit that divides them
 * exactly, and durations in h/m/s with decimal fractions. Both formatters use integer arithmetic
 * only; decimal() writes a fixed-point value with trailing fractional zeros dropped, and
 * Usage::String joins the four figures.
 */
#include "store/storetypes/usage.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace storetypes {

namespace {

// `value` with its last `digits` decimal digits as a fraction, trailing zeros
// (and a bare point) dropped: 1500 with 3 digits is "1.5".
std::string decimal(std::uint64_t value, int digits) {
  std::uint64_t scale = 1;
  // Callers pass 3, 6 or 9 digits, so the scale fits in 64 bits.
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string text = fmt::format("{}", value / scale);
  std::uint64_t fraction = value % scale;
  if (fraction == 0) return text;
  // Zero-pads the fraction to `digits` before trimming, so 1234567 with 6 digits gives "1.234567"
  // and 1050 with 3 gives "1.05".
  std::string fraction_text = fmt::format("{:0{}}", fraction, digits);
  fraction_text.erase(fraction_text.find_last_not_of('0') + 1);
  return text + "." + fraction_text;
}

}  // namespace

std::string ByteSizeText(std::uint64_t bytes) {
  if (bytes == 0) return "0B";
  static constexpr std::array<std::pair<int, std::string_view>, 6> kUnits = {
      {{60, "EB"}, {50, "PB"}, {40, "TB"}, {30, "GB"}, {20, "MB"}, {10, "KB"}}};
  // Units are tried from EB down, so the first exact divisor is the largest: 2^30 + 1024 is no
  // whole number of MB but is 1048577KB.
  for (const auto& [shift, unit] : kUnits) {
    const std::uint64_t size = std::uint64_t{1} << shift;
    if (bytes % size == 0) return fmt::format("{}{}", bytes / size, unit);
  }
  return fmt::format("{}B", bytes);
}

std::string DurationText(std::chrono::nanoseconds duration) {
  const std::int64_t count = duration.count();
  if (count == 0) return "0s";
  // The magnitude as unsigned, so that the most negative duration has one too.
  const std::uint64_t magnitude =
      count < 0 ? ~static_cast<std::uint64_t>(count) + 1 : static_cast<std::uint64_t>(count);
  const std::string_view sign = count < 0 ? "-" : "";
  if (magnitude < 1'000) return fmt::format("{}{}ns", sign, magnitude);
  if (magnitude < 1'000'000) return fmt::format("{}{}µs", sign, decimal(magnitude, 3));
  if (magnitude < 1'000'000'000) return fmt::format("{}{}ms", sign, decimal(magnitude, 6));

  const std::uint64_t total_seconds = magnitude / 1'000'000'000;
  // The seconds within the current minute and the leftover nanoseconds form one nine-digit
  // fixed-point value: 90s gives 30 followed by nine zeros, printed "30".
  const std::string seconds = decimal(total_seconds % 60 * 1'000'000'000 + magnitude % 1'000'000'000, 9);
  const std::uint64_t total_minutes = total_seconds / 60;
  if (total_minutes == 0) return fmt::format("{}{}s", sign, seconds);
  // Hours are not wrapped into days, so 100h prints as "100h".
  const std::uint64_t hours = total_minutes / 60;
  if (hours == 0) return fmt::format("{}{}m{}s", sign, total_minutes % 60, seconds);
  return fmt::format("{}{}h{}m{}s", sign, hours, total_minutes % 60, seconds);
}

std::string Usage::String() const {
  return fmt::format("Size: {}; Free: {}; Used: {}; Time: {}", ByteSizeText(SizeBytes), ByteSizeText(FreeBytes),
                     ByteSizeText(UsedBytes), DurationText(CalculationTime));
}

}  // namespace storetypes
