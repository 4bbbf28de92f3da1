#include "rsf/snapshot_name.hpp"

#include <charconv>

#include <fmt/format.h>

namespace rsf {

namespace {

using std::chrono::sys_days;

// The instants dates are shown for: from just after the first day of year 1 (the
// zero time, which stands for "no date") to the end of year 9999.
constexpr std::int64_t kFirstSecond = -62135596800;
constexpr std::int64_t kEndSecond = 253402300800;

bool digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int number(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A date written as YYYYMMDD or, with dashes, YYYY-MM-DD; none unless it is a real day.
std::optional<sys_days> parseDate(std::string_view text, bool dashes) {
  const std::size_t month_at = dashes ? 5 : 4;
  const std::size_t day_at = dashes ? 8 : 6;
  if (text.size() != day_at + 2 || (dashes && (text[4] != '-' || text[7] != '-'))) return std::nullopt;
  const std::string_view year = text.substr(0, 4), month = text.substr(month_at, 2),
                         day = text.substr(day_at, 2);
  if (!digits(year) || !digits(month) || !digits(day)) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(number(year)),
                                         std::chrono::month(static_cast<unsigned>(number(month))),
                                         std::chrono::day(static_cast<unsigned>(number(day)))};
  if (!date.ok()) return std::nullopt;
  return sys_days(date);
}

std::string formatDate(sys_days day, std::string_view separator) {
  const std::chrono::year_month_day date(day);
  return fmt::format("{:04}{}{:02}{}{:02}", static_cast<int>(date.year()), separator,
                     static_cast<unsigned>(date.month()), separator, static_cast<unsigned>(date.day()));
}

std::optional<sys_days> unixDay(std::string_view key) {
  // A signed decimal: an optional "+" or "-", then digits.
  const std::string_view text = key.starts_with('+') ? key.substr(1) : key;
  if (text.starts_with('-') && key.starts_with('+')) return std::nullopt;
  std::int64_t seconds = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (err != std::errc() || end != text.data() + text.size() || seconds == 0 || seconds <= kFirstSecond ||
      seconds >= kEndSecond) {
    return std::nullopt;
  }
  const auto day =
      std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
  // A moment on the first day of year 1 falls back to the zero time: no date.
  if (std::chrono::sys_seconds(day).time_since_epoch().count() <= kFirstSecond) return std::nullopt;
  return day;
}

}  // namespace

std::optional<sys_days> SnapshotName::ToDate() const {
  switch (reader_type_) {
    case rsftypes::ReaderType::PyPI: return unixDay(key_);
    case rsftypes::ReaderType::CRAN: {
      auto day = parseDate(key_, false);
      if (day && day->time_since_epoch().count() * 86400 <= kFirstSecond) return std::nullopt;
      return day;
    }
    default: return std::nullopt;
  }
}

std::string SnapshotName::String() const {
  const auto day = ToDate();
  return day ? formatDate(*day, "-") : key_;
}

std::string DateToString(std::chrono::sys_seconds time, rsftypes::ReaderType reader_type) {
  switch (reader_type) {
    case rsftypes::ReaderType::PyPI: return std::to_string(time.time_since_epoch().count());
    case rsftypes::ReaderType::CRAN: return formatDate(std::chrono::floor<std::chrono::days>(time), "");
    default: return "";
  }
}

core::Result<std::string> CranConvertSnapshot(std::string_view text) {
  if (text == "latest") {
    return std::string(text);
  }
  const auto day = parseDate(text, text.size() != 8);
  if (!day) {
    return core::fail("reader unable to parse '{}' as date", text);
  }
  return formatDate(*day, "");
}

}  // namespace rsf
