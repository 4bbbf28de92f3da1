/*
 * Parses and formats durations in the header's notation, counting in nanoseconds. Parse reads the
 * text term by term: leadingInt takes the whole digits, leadingFraction takes the digits after a
 * point, and the unit name runs up to the next digit or point, which unitNanoseconds looks up.
 * Each term's nanoseconds add to an unsigned magnitude capped at 2^63 (kLimit), so the most
 * negative value still fits, and the sign is applied once at the end. Format takes the unsigned
 * magnitude of its value, picks ns, µs or ms below one second and hours, minutes and seconds
 * above, and uses scaled to write decimal fractions without trailing zeros.
 */
#include "duration/duration.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "core/text.hpp"

namespace duration {
namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // the magnitude of the most negative value

// "<whole>.<fraction>" of value / 10^digits, the fraction's trailing zeros cut.
std::string scaled(std::uint64_t value, int digits) {
  // unit becomes 10^digits; the callers here pass 3, 6 or 9, so it fits easily. Example:
  // scaled(1500, 3) uses unit 1000, writes the whole part "1", then the fraction 500.
  std::uint64_t unit = 1;
  for (int i = 0; i < digits; ++i) {
    unit *= 10;
  }
  std::string text = fmt::format("{}", value / unit);
  if (const std::uint64_t fraction = value % unit; fraction != 0) {
    // The fraction is zero-padded to `digits` places so its leading zeros survive: with digits 3,
    // fraction 5 becomes "005" and the result reads 1.005, not 1.5.
    std::string decimals = fmt::format("{:0{}}", fraction, digits);
    // The fraction is non-zero here, so there is a non-zero digit and the search cannot fail.
    // "500" is cut to "5", giving "1.5".
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += '.';
    text += decimals;
  }
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Nanoseconds per unit name.
std::optional<std::uint64_t> unitNanoseconds(std::string_view unit) {
  if (unit == "ns") return 1;
  // Microseconds are accepted in three spellings: ASCII "us", the micro sign U+00B5 and the Greek
  // small letter mu U+03BC.
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "s") return 1'000'000'000;
  if (unit == "m") return 60'000'000'000;
  if (unit == "h") return 3'600'000'000'000;
  return std::nullopt;
}

// Consumes leading digits; nullopt when their value exceeds 2^63.
std::optional<std::uint64_t> leadingInt(std::string_view& text) {
  std::uint64_t value = 0;
  while (!text.empty() && isDigit(text.front())) {
    // This check comes before the multiplication. Any value above kLimit / 10 would pass kLimit
    // once multiplied by 10, so the uint64 never wraps. The check after adding the digit still
    // allows exactly 2^63, the magnitude of the most negative duration.
    if (value > kLimit / 10) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(text.front() - '0');
    if (value > kLimit) {
      return std::nullopt;
    }
    text.remove_prefix(1);
  }
  return value;
}

// Consumes leading digits of a fraction: the digits' value and 10^(digits used).
// Digits beyond what fits are consumed but no longer counted.
struct Fraction {
  std::uint64_t digits = 0;
  // scale is 10 raised to the number of counted digits. It is a double because it is only used as
  // a divisor in double arithmetic in Parse.
  double scale = 1;
};
Fraction leadingFraction(std::string_view& text) {
  Fraction fraction;
  bool overflow = false;
  while (!text.empty() && isDigit(text.front())) {
    const auto digit = static_cast<std::uint64_t>(text.front() - '0');
    text.remove_prefix(1);
    if (overflow) {
      continue;
    }
    // These two tests stop digits*10+digit from passing kLimit before it is computed. After the
    // first overflow the overflow flag skips every later digit, so neither digits nor scale
    // changes again.
    if (fraction.digits > (kLimit - 1) / 10 || fraction.digits * 10 + digit > kLimit) {
      overflow = true;
      continue;
    }
    fraction.digits = fraction.digits * 10 + digit;
    fraction.scale *= 10;
  }
  return fraction;
}

}  // namespace

core::Result<std::chrono::nanoseconds> Parse(std::string_view text) {
  // The error quotes the whole original text, sign included, not the part left to read.
  const auto invalid = [text] { return core::fail("time: invalid duration {}", core::quote(text)); };
  std::string_view rest = text;
  bool negative = false;
  // At most one sign is taken. A bare "-" or "+" leaves nothing to read and fails as invalid
  // below.
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // Only a lone "0" may omit the unit. "00" reads as the number 0 and then fails with a missing
  // unit.
  if (rest == "0") {
    return std::chrono::nanoseconds(0);
  }
  if (rest.empty()) {
    return invalid();
  }
  std::uint64_t total = 0;
  while (!rest.empty()) {
    if (rest.front() != '.' && !isDigit(rest.front())) {
      return invalid();
    }
    const std::size_t before_whole = rest.size();
    const std::optional<std::uint64_t> whole = leadingInt(rest);
    if (!whole) {
      return invalid();
    }
    // Whether digits were present is judged by consumption, not by value, so "0s" counts as having
    // a whole part. ".s" has neither part and is invalid, while "1.s" and ".5s" are accepted.
    const bool has_whole = rest.size() != before_whole;
    Fraction fraction;
    bool has_fraction = false;
    if (!rest.empty() && rest.front() == '.') {
      rest.remove_prefix(1);
      const std::size_t before_fraction = rest.size();
      fraction = leadingFraction(rest);
      has_fraction = rest.size() != before_fraction;
    }
    if (!has_whole && !has_fraction) {
      return invalid();
    }
    std::size_t unit_length = 0;
    // The unit is every character up to the next digit or point. "1h30m" therefore splits at '3',
    // and "1h2" leaves "2", which then fails for its missing unit.
    while (unit_length < rest.size() && rest[unit_length] != '.' && !isDigit(rest[unit_length])) {
      ++unit_length;
    }
    if (unit_length == 0) {
      return core::fail("time: missing unit in duration {}", core::quote(text));
    }
    const std::string_view unit_name = rest.substr(0, unit_length);
    rest.remove_prefix(unit_length);
    const std::optional<std::uint64_t> unit = unitNanoseconds(unit_name);
    if (!unit) {
      return core::fail("time: unknown unit {} in duration {}", core::quote(unit_name), core::quote(text));
    }
    // The bound is checked before multiplying so the product cannot wrap. Example: "3000000h"
    // gives 3,000,000 against 2^63 / 3,600,000,000,000 ≈ 2,562,047, so it is invalid.
    if (*whole > kLimit / *unit) {
      return invalid();
    }
    std::uint64_t value = *whole * *unit;
    if (fraction.digits > 0) {
      // The fraction's share is digits × (unit / scale), truncated toward zero by the cast.
      // "1.5us" gives 5 × (1000 / 10) = 500ns. For ".0000000000000000000001s", the 1 ends up with
      // scale 10^22, so its share truncates to 0.
      value += static_cast<std::uint64_t>(static_cast<double>(fraction.digits) *
                                          (static_cast<double>(*unit) / fraction.scale));
      if (value > kLimit) {
        return invalid();
      }
    }
    total += value;
    if (total > kLimit) {
      return invalid();
    }
  }
  if (negative) {
    // -2^63 is representable; two's complement negation of the magnitude gives it.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(~total + 1));
  }
  // A positive result can be at most 2^63 - 1. So "9223372036854775808ns" passes the loop at 2^63
  // but fails here; with a leading '-' the same value is accepted.
  if (total > kLimit - 1) {
    return invalid();
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

std::string Format(std::chrono::nanoseconds value) {
  const std::int64_t count = value.count();
  if (count == 0) {
    return "0s";
  }
  // The magnitude as unsigned, so the most negative duration has one too.
  const std::uint64_t magnitude =
      count < 0 ? ~static_cast<std::uint64_t>(count) + 1 : static_cast<std::uint64_t>(count);
  const std::string_view sign = count < 0 ? "-" : "";
  constexpr std::uint64_t kSecond = 1'000'000'000;
  // Below one microsecond the value is written as whole nanoseconds. Up to one second it is
  // written in µs or ms with 3 or 6 fractional digits, e.g. 1500 becomes "1.5µs".
  if (magnitude < 1'000) {
    return fmt::format("{}{}ns", sign, magnitude);
  }
  if (magnitude < 1'000'000) {
    return fmt::format("{}{}\u00b5s", sign, scaled(magnitude, 3));
  }
  if (magnitude < kSecond) {
    return fmt::format("{}{}ms", sign, scaled(magnitude, 6));
  }
  // The seconds are the remainder below one minute, with up to nine decimals. Hours are not
  // capped. Example: -90s has magnitude 90,000,000,000; the seconds are 30, the minutes 1 and the
  // hours 0, giving "-1m30s".
  const std::string seconds = scaled(magnitude % (60 * kSecond), 9);
  const std::uint64_t minutes = magnitude / (60 * kSecond) % 60;
  const std::uint64_t hours = magnitude / (3600 * kSecond);
  // Once hours appear, minutes and seconds are always written, even when zero, so 72h becomes
  // "72h0m0s".
  if (hours > 0) {
    return fmt::format("{}{}h{}m{}s", sign, hours, minutes, seconds);
  }
  if (minutes > 0) {
    return fmt::format("{}{}m{}s", sign, minutes, seconds);
  }
  return fmt::format("{}{}s", sign, seconds);
}

}  // namespace duration
