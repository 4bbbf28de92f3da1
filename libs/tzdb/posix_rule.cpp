/*
 * Parses POSIX TZ rule text into a PosixRule and finds, for an instant, the offset in force and
 * the span between the changes around it. Parse reads the standard name and offset through Reader,
 * then an optional daylight name, an optional offset and an optional pair of changes. Offsets in
 * the text count west of UTC, so they are negated when stored. Lookup asks changeAt for the start
 * and end changes of the instant's year and of the years on either side, sorts the six, and takes
 * the last one at or before the instant.
 */
#include "internal/posix_rule.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <limits>

#include "core/text.hpp"

namespace tzdb {
namespace {

constexpr Seconds kDay = 86400;

// A cursor over the rule text; every reader returns false on a fault.
struct Reader {
  std::string_view text;
  // Index of the next unread character.
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  // At the end this returns '\0', which no reader accepts, so callers need no separate end check.
  char peek() const { return done() ? '\0' : text[at]; }
  bool take(char c) {
    if (peek() != c) {
      return false;
    }
    ++at;
    return true;
  }

  // An abbreviation: three or more letters, or <...> with signs and digits too.
  bool name() {
    // Only the length between the brackets is checked (at least three characters); the cursor then
    // moves past the '>'.
    if (take('<')) {
      const std::size_t close = text.find('>', at);
      if (close == std::string_view::npos || close - at < 3) {
        return false;
      }
      at = close + 1;
      return true;
    }
    const std::size_t from = at;
    while (std::isalpha(static_cast<unsigned char>(peek())) != 0) {
      ++at;
    }
    // The plain form stops at the first non-letter, so "EST5" takes EST and leaves 5.
    return at - from >= 3;
  }

  // Needs at least one digit, and fails as soon as the running value passes max, so long runs
  // cannot overflow; with max 12, "13" fails on its second digit.
  bool number(int& out, int max) {
    if (std::isdigit(static_cast<unsigned char>(peek())) == 0) {
      return false;
    }
    out = 0;
    while (std::isdigit(static_cast<unsigned char>(peek())) != 0) {
      out = out * 10 + (text[at++] - '0');
      if (out > max) {
        return false;
      }
    }
    return true;
  }

  // [+-]hh[:mm[:ss]] in seconds.
  bool clock(std::int32_t& out, int max_hours) {
    // A sign is optional, and '+' is read and ignored.
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (!number(hours, max_hours)) {
      return false;
    }
    // Minutes and seconds are optional, but a colon must be followed by digits: "5:" fails, while
    // "5:30" gives 19800.
    if (take(':') && (!number(minutes, 59) || (take(':') && !number(seconds, 59)))) {
      return false;
    }
    // For example, "-1:30" gives -5400.
    out = sign * (hours * 3600 + minutes * 60 + seconds);
    return true;
  }

  // Reads Mm.w.d, Jn or a bare n, then an optional signed /time of up to 167 hours; with no /time,
  // out keeps the time it already held.
  bool change(PosixRule::Change& out) {
    using Kind = PosixRule::Change::Kind;
    if (take('M')) {
      out.kind = Kind::kMonthWeekDay;
      if (!number(out.month, 12) || out.month < 1 || !take('.') || !number(out.week, 5) || out.week < 1 ||
          !take('.') || !number(out.day, 6)) {
        return false;
      }
    } else if (take('J')) {
      out.kind = Kind::kJulianNoLeap;
      if (!number(out.day, 365) || out.day < 1) {
        return false;
      }
    } else {
      out.kind = Kind::kZeroBased;
      if (!number(out.day, 365)) {
        return false;
      }
    }
    return !take('/') || clock(out.time, 167);
  }
};

// Days since 1970-01-01 (negative before it), despite the Seconds type; callers multiply by kDay.
Seconds daysFromCivil(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
      .time_since_epoch()
      .count();
}

int yearOf(Seconds instant) {
  using namespace std::chrono;
  // Division that rounds down, so one second before the epoch is on 1969-12-31: (-1 - 86400 + 1) /
  // 86400 = -1.
  const sys_days days{std::chrono::days{instant >= 0 ? instant / kDay : (instant - kDay + 1) / kDay}};
  return static_cast<int>(year_month_day{days}.year());
}

bool isLeap(int year) {
  return std::chrono::year{year}.is_leap();
}

}  // namespace

core::Result<std::optional<PosixRule>> PosixRule::Parse(std::string_view text) {
  // An empty footer means the zone has no rule.
  if (text.empty()) {
    return std::nullopt;
  }
  PosixRule rule;
  Reader in{text};
  std::int32_t west = 0;
  // The standard part is required: a name, then an offset of at most 24 hours.
  if (!in.name() || !in.clock(west, 24)) {
    return core::fail("bad time zone rule {}", core::quote(text));
  }
  // "EST5" gives standard = -18000.
  rule.standard = -west;
  // With only a standard part, daylight stays unset and Lookup returns standard for ever.
  if (in.done()) {
    return rule;
  }
  if (!in.name()) {
    return core::fail("bad time zone rule {}", core::quote(text));
  }
  // Without its own offset, daylight time is one hour ahead of standard.
  std::int32_t daylight = rule.standard + 3600;
  // An offset follows the daylight name unless the text ends there or a comma starts the changes.
  if (in.peek() != ',' && !in.done()) {
    if (!in.clock(west, 24)) {
      return core::fail("bad time zone rule {}", core::quote(text));
    }
    daylight = -west;
  }
  rule.daylight = daylight;
  // POSIX leaves the default changes to the implementation; the US rules are usual.
  rule.start = {.kind = Change::Kind::kMonthWeekDay, .day = 0, .month = 3, .week = 2};
  rule.end = {.kind = Change::Kind::kMonthWeekDay, .day = 0, .month = 11, .week = 1};
  // The changes are optional, but once a comma follows, both must be present and nothing may
  // follow them.
  if (!in.done() &&
      (!in.take(',') || !in.change(rule.start) || !in.take(',') || !in.change(rule.end) || !in.done())) {
    return core::fail("bad time zone rule {}", core::quote(text));
  }
  return rule;
}

Seconds PosixRule::changeAt(int year, const Change& change, std::int32_t offset_before) const {
  Seconds day = 0;
  switch (change.kind) {
    case Change::Kind::kJulianNoLeap:
      // Day 60 is 1 March in every year: the leap day is never counted.
      day = daysFromCivil(year, 1, 1) + change.day - 1 + (isLeap(year) && change.day >= 60 ? 1 : 0);
      break;
    // n counts from 0 and does count 29 February in leap years.
    case Change::Kind::kZeroBased: day = daysFromCivil(year, 1, 1) + change.day; break;
    case Change::Kind::kMonthWeekDay: {
      const Seconds first = daysFromCivil(year, static_cast<unsigned>(change.month), 1);
      // 1970-01-01 was a Thursday (weekday 4).
      const int first_weekday = static_cast<int>(((first % 7) + 11) % 7);
      // The first such weekday in the month, then week - 1 weeks on: M3.2.0 in a March that starts
      // on a Friday gives (0 - 5 + 7) % 7 = 2, the 3rd, plus 7, the 10th.
      Seconds date = first + (change.day - first_weekday + 7) % 7 + 7 * (change.week - 1);
      const Seconds next_month = change.month == 12
                                     ? daysFromCivil(year + 1, 1, 1)
                                     : daysFromCivil(year, static_cast<unsigned>(change.month + 1), 1);
      // Week 5 means the last one: a date past the month's end steps back a week.
      while (date >= next_month) {
        date -= 7;
      }
      day = date;
      break;
    }
  }
  // change.time is a wall-clock time, so subtracting the offset in force before the change gives
  // the UTC instant; a time past 24 h or below zero just moves the result.
  return day * kDay + change.time - offset_before;
}

Period PosixRule::Lookup(Seconds instant, Seconds floor) const {
  constexpr Seconds kForever = std::numeric_limits<Seconds>::max();
  if (!daylight) {
    return {.offset = standard, .start = floor, .end = kForever};
  }
  // The changes of the years around the instant, in time order, each with the
  // offset it brings.
  struct Transition {
    Seconds when;
    std::int32_t offset;
  };
  std::array<Transition, 6> changes{};
  // With the previous, current and next year, an instant near a year boundary still has changes on
  // both sides of it.
  const int year = yearOf(instant);
  for (int i = 0; i < 3; ++i) {
    changes[2 * i] = {changeAt(year - 1 + i, start, standard), *daylight};
    changes[2 * i + 1] = {changeAt(year - 1 + i, end, *daylight), standard};
  }
  // Sorting makes the order hemisphere-independent: in the south the end change comes before the
  // start within a year.
  std::ranges::sort(changes, {}, &Transition::when);
  // Before the earliest of the six changes, the offset is the other one from the offset that
  // change brings.
  Period period{
      .offset = changes.front().offset == standard ? *daylight : standard, .start = floor, .end = kForever};
  // Each change at or before the instant sets the offset and the start; the first change after it
  // sets the end.
  for (const Transition& change : changes) {
    if (change.when > instant) {
      period.end = change.when;
      break;
    }
    period.offset = change.offset;
    // Clipping at floor keeps a period from starting before the TZif file's last listed
    // transition.
    period.start = std::max(floor, change.when);
  }
  return period;
}

}  // namespace tzdb
