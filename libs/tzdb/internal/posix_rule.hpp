#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tzdb/zone.hpp"

namespace tzdb {

// The POSIX TZ rule at the end of a TZif file ("EST5EDT,M3.2.0,M11.1.0"): the
// zone's offsets after its last listed transition.
class PosixRule {
 public:
  // A day of the year on which daylight time starts or ends, with the wall-clock
  // second of the change (may be negative or past 24 h).
  struct Change {
    enum class Kind { kJulianNoLeap, kZeroBased, kMonthWeekDay } kind = Kind::kMonthWeekDay;
    int day = 0;    // Jn: 1..365; n: 0..365; M: day of week 0..6
    int month = 0;  // M only
    int week = 0;   // M only: 1..5, 5 the last
    std::int32_t time = 2 * 3600;
  };

  // Nothing for an empty rule; an error for one that does not parse.
  static core::Result<std::optional<PosixRule>> Parse(std::string_view text);

  // The offset at the instant and the span between the changes around it,
  // clipped below at `floor`.
  Period Lookup(Seconds instant, Seconds floor) const;

  std::int32_t standard = 0;  // seconds east of UTC
  std::optional<std::int32_t> daylight;
  Change start;
  Change end;

 private:
  // The instant of a change in the year, read with the offset in force before it.
  Seconds changeAt(int year, const Change& change, std::int32_t offset_before) const;
};

}  // namespace tzdb
