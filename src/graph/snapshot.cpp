/*
 * Converts snapshot values to and from text. ToDate parses the zero-padded eight digits as a
 * compact date, String prefers the dashed date and falls back to those digits, and ToSnapshot
 * turns a name into a value, giving 0 for anything it cannot read.
 */
#include "graph/snapshot.hpp"

#include <charconv>

#include <fmt/format.h>

namespace graph {

core::Result<timetext::Time> Snapshot::ToDate() const {
  auto date = timetext::Parse(timetext::Layout::kCompactDate, RawString());
  if (!date) {
    return std::unexpected(date.error());
  }
  return date->time;
}

std::string Snapshot::String() const {
  // The first day of year 1 is the zero time, which stands for no date.
  if (auto date = ToDate(); date && !date->IsZero()) {
    return timetext::FormatDate(*date);
  }
  return RawString();
}

std::string Snapshot::RawString() const {
  return fmt::format("{:08}", value_);
}

Snapshot ToSnapshot(std::string_view name) {
  if (name == "latest") {
    return kLatestSnapshot;
  }
  std::string digits(name);
  // Only a ten-character name loses its dashes, so "--20240115" reads as 20240115, while
  // "2024-1-15" is nine characters, keeps its dash and fails the parse.
  if (digits.size() == 10) {
    std::erase(digits, '-');
  }
  std::uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || ec != std::errc() || ptr != end) {
    return Snapshot();
  }
  return Snapshot(value);
}

}  // namespace graph
