#include "timetext/timetext.hpp"

#include <cctype>

#include <fmt/format.h>

namespace timetext {

namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// A forward reader over the text of one layout; each step either consumes what
// it expects or reports failure and the whole parse fails.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool literal(char c) {
    if (text_.empty() || text_.front() != c) {
      return false;
    }
    text_.remove_prefix(1);
    return true;
  }

  bool number(int width, int& out) {
    if (text_.size() < static_cast<size_t>(width)) {
      return false;
    }
    out = 0;
    for (int i = 0; i < width; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9') {
        return false;
      }
      out = out * 10 + (c - '0');
    }
    text_.remove_prefix(width);
    return true;
  }

  // An optional "." and digits; the first nine give nanoseconds.
  bool fraction(nanoseconds& out) {
    out = nanoseconds(0);
    if (text_.size() < 2 || text_.front() != '.' || text_[1] < '0' || text_[1] > '9') {
      return true;
    }
    text_.remove_prefix(1);
    long long value = 0;
    int digits = 0;
    while (!text_.empty() && text_.front() >= '0' && text_.front() <= '9') {
      if (digits < 9) {
        value = value * 10 + (text_.front() - '0');
        ++digits;
      }
      text_.remove_prefix(1);
    }
    for (; digits < 9; ++digits) {
      value *= 10;
    }
    out = nanoseconds(value);
    return true;
  }

  // "+hh:mm" / "-hh:mm" (with_colon) or "+hhmm" / "-hhmm".
  bool offset(bool with_colon, seconds& out) {
    if (text_.empty() || (text_.front() != '+' && text_.front() != '-')) {
      return false;
    }
    const bool negative = text_.front() == '-';
    text_.remove_prefix(1);
    int h = 0;
    int m = 0;
    if (!number(2, h) || (with_colon && !literal(':')) || !number(2, m) || h > 23 || m > 59) {
      return false;
    }
    out = hours(h) + minutes(m);
    if (negative) {
      out = -out;
    }
    return true;
  }

  // A zone abbreviation such as "UTC", "CEST" or "+03": letters, digits and signs.
  bool zoneName() {
    size_t n = 0;
    while (n < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[n])) != 0 || text_[n] == '+' || text_[n] == '-')) {
      ++n;
    }
    text_.remove_prefix(n);
    return n > 0;
  }

  bool date(days& out) {
    int y = 0;
    int m = 0;
    int d = 0;
    if (!number(4, y) || !literal('-') || !number(2, m) || !literal('-') || !number(2, d)) {
      return false;
    }
    return civil(y, m, d, out);
  }

  bool compactDate(days& out) {
    int y = 0;
    int m = 0;
    int d = 0;
    return number(4, y) && number(2, m) && number(2, d) && civil(y, m, d, out);
  }

  // hh:mm:ss with an optional fraction.
  bool clock(nanoseconds& out) {
    int h = 0;
    int m = 0;
    int s = 0;
    nanoseconds frac{};
    if (!number(2, h) || !literal(':') || !number(2, m) || !literal(':') || !number(2, s) ||
        !fraction(frac) || h > 23 || m > 59 || s > 59) {
      return false;
    }
    out = hours(h) + minutes(m) + seconds(s) + frac;
    return true;
  }

  bool done() const { return text_.empty(); }

 private:
  static bool civil(int y, int m, int d, days& out) {
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    if (!ymd.ok()) {
      return false;
    }
    out = std::chrono::sys_days(ymd).time_since_epoch();
    return true;
  }

  std::string_view text_;
};

bool parseInto(Layout layout, Cursor& in, ZonedTime& out) {
  days date{};
  nanoseconds clock{};
  seconds offset{};
  bool ok = false;
  switch (layout) {
    case Layout::kRFC3339:
      ok =
          in.date(date) && in.literal('T') && in.clock(clock) && (in.literal('Z') || in.offset(true, offset));
      break;
    case Layout::kDate: ok = in.date(date); break;
    case Layout::kCompactDate: ok = in.compactDate(date); break;
    case Layout::kDateTime: ok = in.date(date) && in.literal(' ') && in.clock(clock); break;
    case Layout::kDateTimeZoneName:
      ok = in.date(date) && in.literal(' ') && in.clock(clock) && in.literal(' ') && in.zoneName();
      break;
    case Layout::kDateTimeOffsetName:
      ok = in.date(date) && in.literal(' ') && in.clock(clock) && in.literal(' ') &&
           in.offset(false, offset) && in.literal(' ') && in.zoneName();
      break;
    case Layout::kDateTimeOffset:
      ok = in.date(date) && in.literal(' ') && in.clock(clock) && in.offset(true, offset);
      break;
    case Layout::kDateTimeUTC:
      ok = in.date(date) && in.literal('T') && in.clock(clock) && in.literal('Z');
      break;
  }
  if (!ok || !in.done()) {
    return false;
  }
  out.time = Time(std::chrono::sys_seconds(date - offset), clock);
  out.offset = offset;
  return true;
}

std::string_view layoutName(Layout layout) {
  switch (layout) {
    case Layout::kRFC3339: return "2006-01-02T15:04:05Z07:00";
    case Layout::kDate: return "2006-01-02";
    case Layout::kCompactDate: return "20060102";
    case Layout::kDateTime: return "2006-01-02 15:04:05";
    case Layout::kDateTimeZoneName: return "2006-01-02 15:04:05 MST";
    case Layout::kDateTimeOffsetName: return "2006-01-02 15:04:05 -0700 MST";
    case Layout::kDateTimeOffset: return "2006-01-02 15:04:05-07:00";
    case Layout::kDateTimeUTC: return "2006-01-02T15:04:05Z";
  }
  return "";
}

}  // namespace

core::Result<ZonedTime> Parse(Layout layout, std::string_view text) {
  Cursor in(text);
  ZonedTime out;
  if (!parseInto(layout, in, out)) {
    return core::fail("cannot read the time \"{}\" in the form \"{}\"", text, layoutName(layout));
  }
  return out;
}

std::string FormatRFC3339Nano(const ZonedTime& zoned) {
  const std::chrono::sys_seconds local = zoned.time.Seconds() + zoned.offset;
  const auto day = std::chrono::floor<days>(local);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<seconds> tod{local - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (const long long frac = zoned.time.Nanoseconds().count(); frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.';
    out += digits;
  }
  if (zoned.offset == seconds(0)) {
    out += 'Z';
  } else {
    const auto total = std::chrono::abs(zoned.offset);
    out += fmt::format("{}{:02}:{:02}", zoned.offset < seconds(0) ? '-' : '+',
                       std::chrono::duration_cast<hours>(total).count(),
                       std::chrono::duration_cast<minutes>(total % hours(1)).count());
  }
  return out;
}

std::string FormatDate(Time time) {
  const std::chrono::year_month_day ymd{std::chrono::floor<days>(time.Seconds())};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

}  // namespace timetext
