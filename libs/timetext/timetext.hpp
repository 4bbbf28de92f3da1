#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Strict readers and writers of the fixed date and time texts that package
// metadata and databases use. Dates are year-month-day with four, two and two
// digits, times hours:minutes:seconds with two digits each; wherever a time has
// seconds, a fraction of up to nine digits may follow them (further digits are
// read and dropped). Every date from year 0000 to 9999 reads.
namespace timetext {

// A point in time to the nanosecond: whole seconds since 1970-01-01 UTC and the
// nanoseconds into that second. Unlike a count of nanoseconds in 64 bits, which
// ends in 1678 and 2262, it spans every year a date text can name. The default
// value is the zero time, 0001-01-01T00:00:00Z, which the data formats use for
// "no time".
class Time {
 public:
  constexpr Time() = default;

  // The instant `within` after the start of the second `seconds`; `within` may
  // exceed a second or be negative.
  constexpr Time(std::chrono::sys_seconds seconds, std::chrono::nanoseconds within) {
    const auto carry = std::chrono::floor<std::chrono::seconds>(within);
    seconds_ = seconds + carry;
    nanos_ = within - carry;
  }

  // The instant of a time point of the system clock, at any precision.
  template <class Duration>
  constexpr explicit Time(std::chrono::sys_time<Duration> point)
      : Time(std::chrono::floor<std::chrono::seconds>(point),
             std::chrono::duration_cast<std::chrono::nanoseconds>(
                 point - std::chrono::floor<std::chrono::seconds>(point))) {}

  // The start of the second the instant falls in.
  constexpr std::chrono::sys_seconds Seconds() const { return seconds_; }
  // The nanoseconds into that second: 0 to 999,999,999.
  constexpr std::chrono::nanoseconds Nanoseconds() const { return nanos_; }

  constexpr bool IsZero() const { return *this == Time(); }

  // The instant `offset` later, or earlier when it is negative.
  template <class Rep, class Period>
  friend constexpr Time operator+(const Time& time, std::chrono::duration<Rep, Period> offset) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(offset);
    return Time(time.seconds_ + whole, time.nanos_ + std::chrono::duration_cast<std::chrono::nanoseconds>(offset - whole));
  }

  friend constexpr auto operator<=>(const Time&, const Time&) = default;

 private:
  // 0001-01-01T00:00:00Z.
  static constexpr std::chrono::sys_seconds kZero{std::chrono::seconds(-62'135'596'800)};

  std::chrono::sys_seconds seconds_ = kZero;
  std::chrono::nanoseconds nanos_{0};
};

// An instant together with the UTC offset its text was written in.
struct ZonedTime {
  Time time{};
  std::chrono::seconds offset{0};

  friend bool operator==(const ZonedTime&, const ZonedTime&) = default;
};

enum class Layout {
  kRFC3339,             // 2006-01-02T15:04:05Z or 2006-01-02T15:04:05+07:00
  kDate,                // 2006-01-02, midnight UTC
  kCompactDate,         // 20060102, midnight UTC
  kDateTime,            // 2006-01-02 15:04:05, UTC
  kDateTimeZoneName,    // 2006-01-02 15:04:05 MST; the name carries no offset: UTC
  kDateTimeOffsetName,  // 2006-01-02 15:04:05 -0700 MST; the offset fixes the instant
  kDateTimeOffset,      // 2006-01-02 15:04:05-07:00
  kDateTimeUTC,         // 2006-01-02T15:04:05Z, a literal Z
};

// Reads the whole text in one layout.
core::Result<ZonedTime> Parse(Layout layout, std::string_view text);

// RFC 3339 with the fraction's trailing zeros cut (none when it is zero) and
// "Z" for a zero offset: 2024-03-01T10:20:30.5+02:00.
std::string FormatRFC3339Nano(const ZonedTime& time);

// The UTC date of an instant: 2024-03-01.
std::string FormatDate(Time time);

}  // namespace timetext
