#include "cron/schedule.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <span>
#include <vector>

#include "core/text.hpp"

namespace cron {
namespace {

constexpr tzdb::Seconds kDay = 86400;
constexpr int kYearsToSearch = 5;

struct Field {
  const char* name;
  int min;
  int max;
  std::span<const std::string_view> names;  // names[i] stands for min + i
};

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kWeekdays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

constexpr Field kMinute{"minute", 0, 59, {}};
constexpr Field kHour{"hour", 0, 23, {}};
constexpr Field kDayOfMonth{"day of month", 1, 31, {}};
constexpr Field kMonth{"month", 1, 12, kMonths};
constexpr Field kDayOfWeek{"day of week", 0, 7, kWeekdays};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) {
      return parts;
    }
    from = at + 1;
  }
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
      ++at;
    }
    const std::size_t from = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') {
      ++at;
    }
    if (at > from) {
      out.push_back(text.substr(from, at - from));
    }
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
  });
}

core::Result<int> value(std::string_view text, const Field& field) {
  for (std::size_t i = 0; i < field.names.size(); ++i) {
    if (equalsIgnoringCase(text, field.names[i])) {
      return field.min == 0 ? static_cast<int>(i) : static_cast<int>(i) + field.min;
    }
  }
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || text.front() == '-') {
    return core::fail("{} value {} is not a number or name", field.name, core::quote(text));
  }
  if (number < field.min || number > field.max) {
    return core::fail("{} value {} is outside {}-{}", field.name, number, field.min, field.max);
  }
  return number;
}

// Sets the bits of one comma-separated field; `star` tells whether the field
// holds an unrestricted "*" (or "?" where allowed).
core::Status parseField(std::string_view text, const Field& field, bool question_allowed, auto& bits,
                        bool& star) {
  for (std::string_view item : split(text, ',')) {
    const std::vector<std::string_view> range_and_step = split(item, '/');
    if (range_and_step.size() > 2) {
      return core::fail("too many slashes in {} field {}", field.name, core::quote(item));
    }
    const std::string_view range = range_and_step[0];
    int low = field.min;
    int high = field.max;
    bool any = false;
    if (range == "*" || (question_allowed && range == "?")) {
      any = true;
    } else {
      const std::vector<std::string_view> ends = split(range, '-');
      if (ends.size() > 2) {
        return core::fail("too many hyphens in {} field {}", field.name, core::quote(item));
      }
      CORE_ASSIGN_OR_RETURN(low, value(ends[0], field));
      high = low;
      if (ends.size() == 2) {
        CORE_ASSIGN_OR_RETURN(high, value(ends[1], field));
      } else if (range_and_step.size() == 2) {
        high = field.max;  // "a/step" runs to the end of the field
      }
      if (low > high) {
        return core::fail("{} range {} begins after it ends", field.name, core::quote(item));
      }
    }
    int step = 1;
    if (range_and_step.size() == 2) {
      const std::string_view step_text = range_and_step[1];
      const auto [end, ec] = std::from_chars(step_text.data(), step_text.data() + step_text.size(), step);
      if (step_text.empty() || ec != std::errc() || end != step_text.data() + step_text.size() || step <= 0) {
        return core::fail("{} step {} is not a positive number", field.name, core::quote(step_text));
      }
    }
    star = star || (any && step == 1);
    for (int v = low; v <= high; v += step) {
      bits.set(static_cast<std::size_t>(v % static_cast<int>(bits.size())));
    }
  }
  return {};
}

struct Civil {
  int year;
  unsigned month;
  unsigned day;
  int weekday;
  tzdb::Seconds secondOfDay;
  tzdb::Seconds dayStart;  // the wall-clock count of the day's midnight
};

Civil civil(tzdb::Seconds wall) {
  using namespace std::chrono;
  const tzdb::Seconds days = wall >= 0 ? wall / kDay : (wall - kDay + 1) / kDay;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return {.year = static_cast<int>(date.year()),
          .month = static_cast<unsigned>(date.month()),
          .day = static_cast<unsigned>(date.day()),
          .weekday = static_cast<int>(weekday{sys_days{std::chrono::days{days}}}.c_encoding()),
          .secondOfDay = wall - days * kDay,
          .dayStart = days * kDay};
}

tzdb::Seconds wallOf(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
             .time_since_epoch()
             .count() *
         kDay;
}

}  // namespace

bool Schedule::dayMatches(int day_of_month, int weekday) const {
  const bool dom = dayOfMonth_.test(static_cast<std::size_t>(day_of_month));
  const bool dow = dayOfWeek_.test(static_cast<std::size_t>(weekday));
  if (dayOfMonthStar_ || dayOfWeekStar_) {
    return dom && dow;
  }
  return dom || dow;
}

std::optional<tzdb::Seconds> Schedule::Next(tzdb::Seconds after) const {
  // The next whole wall-clock minute strictly after the instant.
  const tzdb::Seconds first_wall = zone_.ToWall(after);
  tzdb::Seconds t = after + (60 - ((first_wall % 60) + 60) % 60);
  const int year_limit = civil(first_wall).year + kYearsToSearch;
  while (true) {
    const tzdb::Seconds wall = zone_.ToWall(t);
    const Civil now = civil(wall);
    if (now.year > year_limit) {
      return std::nullopt;
    }
    tzdb::Seconds next = t;
    if (!month_.test(now.month)) {
      next =
          zone_.FromWall(now.month == 12 ? wallOf(now.year + 1, 1, 1) : wallOf(now.year, now.month + 1, 1));
    } else if (!dayMatches(static_cast<int>(now.day), now.weekday)) {
      next = zone_.FromWall(now.dayStart + kDay);
    } else if (!hour_.test(static_cast<std::size_t>(now.secondOfDay / 3600))) {
      next = t + 3600 - ((wall % 3600) + 3600) % 3600;
    } else if (!minute_.test(static_cast<std::size_t>(now.secondOfDay / 60 % 60))) {
      next = t + 60;
    } else {
      return t;
    }
    // A day or month start read back into an overlap can land before the
    // current instant; time only moves forward.
    t = next > t ? next : t + 60;
  }
}

core::Result<Schedule> ParseStandard(std::string_view spec) {
  spec = core::trim_space(spec);
  if (spec.empty()) {
    return core::fail("empty schedule");
  }
  tzdb::Zone zone = tzdb::Local();
  for (std::string_view prefix : {std::string_view("CRON_TZ="), std::string_view("TZ=")}) {
    if (spec.starts_with(prefix)) {
      const std::size_t space = spec.find_first_of(" \t");
      const std::string_view name = spec.substr(prefix.size(), space - prefix.size());
      auto loaded = tzdb::Load(name);
      if (!loaded) {
        return core::fail(
            core::wrapf(loaded.error(), "bad time zone {}: {}", core::quote(name), loaded.error()));
      }
      zone = *loaded;
      spec = space == std::string_view::npos ? std::string_view() : spec.substr(space);
      break;
    }
  }
  const std::vector<std::string_view> parts = fields(spec);
  if (parts.size() == 1 && parts[0].starts_with('@')) {
    return core::fail("descriptors such as {} are not accepted; give five fields", parts[0]);
  }
  if (parts.size() != 5) {
    return core::fail("expected exactly 5 fields, found {}", parts.size());
  }
  Schedule schedule(std::move(zone));
  bool ignored_star = false;
  CORE_TRY(parseField(parts[0], kMinute, false, schedule.minute_, ignored_star));
  CORE_TRY(parseField(parts[1], kHour, false, schedule.hour_, ignored_star));
  CORE_TRY(parseField(parts[2], kDayOfMonth, true, schedule.dayOfMonth_, schedule.dayOfMonthStar_));
  CORE_TRY(parseField(parts[3], kMonth, false, schedule.month_, ignored_star));
  CORE_TRY(parseField(parts[4], kDayOfWeek, true, schedule.dayOfWeek_, schedule.dayOfWeekStar_));
  return schedule;
}

}  // namespace cron
