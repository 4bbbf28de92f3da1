#pragma once

#include <bitset>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "tzdb/zone.hpp"

namespace cron {

// A parsed schedule. When both the day of month and the day of week are
// restricted, a day matching either fires (the classic crontab rule); when one
// of them is "*" or "?", the other alone decides.
class Schedule {
 public:
  // The first firing strictly after the instant (Unix seconds), in the
  // schedule's zone; nothing when none falls within five years. Wall-clock
  // times that a change to summer time skips do not fire; those repeated by a
  // change back fire each time.
  std::optional<tzdb::Seconds> Next(tzdb::Seconds after) const;

  const tzdb::Zone& Location() const { return zone_; }

 private:
  friend core::Result<Schedule> ParseStandard(std::string_view spec);

  explicit Schedule(tzdb::Zone zone) : zone_(std::move(zone)) {}
  bool dayMatches(int day_of_month, int weekday) const;

  std::bitset<60> minute_;
  std::bitset<24> hour_;
  std::bitset<32> dayOfMonth_;  // 1..31
  std::bitset<13> month_;       // 1..12
  std::bitset<7> dayOfWeek_;    // 0 (Sunday)..6; 7 is read as Sunday
  bool dayOfMonthStar_ = false;
  bool dayOfWeekStar_ = false;
  tzdb::Zone zone_;
};

// Reads "[CRON_TZ=<zone> |TZ=<zone> ]<minute> <hour> <day of month> <month>
// <day of week>". Each field is a comma-separated list of "*", a number or a
// range "a-b", each optionally followed by "/step" ("a/step" runs from a to
// the field's maximum); months and days of week also take their English
// three-letter names in any case, and the two day fields take "?" for "*".
// Without a zone the machine's local zone applies. Seconds fields and
// descriptors (@daily) are refused.
core::Result<Schedule> ParseStandard(std::string_view spec);

}  // namespace cron
