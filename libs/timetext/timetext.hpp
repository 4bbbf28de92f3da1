#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Strict readers and writers of the fixed date and time texts that package
// metadata and databases use. Dates are year-month-day with four, two and two
// digits, times hours:minutes:seconds with two digits each; wherever a time has
// seconds, a fraction of up to nine digits may follow them (further digits are
// read and dropped). Times are nanoseconds since 1970 in 64 bits, so dates
// before 1678 or after 2261 do not read.
namespace timetext {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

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
