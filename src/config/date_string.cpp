/*
 * Reads a date setting kept as raw text. UnmarshalText only stores the text, ToDate parses it on
 * demand, and Snapshot turns the parsed date into the snapshot name a reader kind expects, so a
 * malformed date surfaces only when the value is used.
 */
#include "config/date_string.hpp"

#include <fmt/format.h>

namespace config {

core::Status DateString::UnmarshalText(std::string_view text) {
  value = text;
  return {};
}

core::Result<timetext::Time> DateString::ToDate() const {
  if (value.empty()) {
    return timetext::Time{};
  }
  auto parsed = timetext::Parse(timetext::Layout::kDate, value);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "failed to parse date string: {}", parsed.error()));
  }
  return parsed->time;
}

std::string DateString::Snapshot(rsftypes::ReaderType kind) const {
  const auto date = ToDate();
  // ToDate succeeds with the zero time for an empty text, so the emptiness check is what keeps the
  // zero time from becoming a snapshot name.
  if (value.empty() || !date) {
    return {};
  }
  switch (kind) {
    case rsftypes::ReaderType::PyPI: {
      // PyPI names the day's last second: for 2024-03-05 that is its midnight plus 86400 s minus 1
      // s, printed as Unix seconds.
      const auto last_second = date->Seconds() + std::chrono::days(1) -
                               std::chrono::seconds(1);
      return fmt::format("{}", last_second.time_since_epoch().count());
    }
    case rsftypes::ReaderType::CRAN:
    case rsftypes::ReaderType::Bioconductor: {
      // Flooring to whole days gives the calendar date, and the padding prints 2024-03-05 as
      // 20240305.
      const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(date->Seconds())};
      return fmt::format("{:04}{:02}{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                         static_cast<unsigned>(day.day()));
    }
    default: return {};
  }
}

}  // namespace config
