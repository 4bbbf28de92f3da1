#include "bytesize/bytesize.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"

namespace bytesize {

const core::Error ErrSyntax("invalid syntax");
const core::Error ErrRange("value out of range");
const core::Error ErrBits("unit with capital unit prefix and lower case unit (b) - bits, not bytes ");

namespace {

constexpr std::uint64_t kKiB = 1024;

struct Unit {
  std::string_view suffix;  // for Format
  std::uint64_t bytes;
  std::array<std::string_view, 5> names;  // lower-case spellings for Parse; unused slots stay empty
};

constexpr std::array<Unit, 7> kUnits = {{
    {"EB", kKiB * kKiB * kKiB * kKiB * kKiB * kKiB, {"e", "eb"}},
    {"PB", kKiB * kKiB * kKiB * kKiB * kKiB, {"p", "pb", "peta", "petabyte", "petabytes"}},
    {"TB", kKiB * kKiB * kKiB * kKiB, {"t", "tb", "tera", "terabyte", "terabytes"}},
    {"GB", kKiB * kKiB * kKiB, {"g", "gb", "giga", "gigabyte", "gigabytes"}},
    {"MB", kKiB * kKiB, {"m", "mb", "mega", "megabyte", "megabytes"}},
    {"KB", kKiB, {"k", "kb", "kilo", "kilobyte", "kilobytes"}},
    {"B", 1, {"b", "byte"}},
}};

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// "Kb", "Mb", ...: a capital prefix and a lower-case b.
bool namesBits(std::string_view unit) {
  return unit.size() == 2 && std::string_view("KMGTPE").find(unit[0]) != std::string_view::npos &&
         unit[1] == 'b';
}

}  // namespace

core::Result<std::uint64_t> Parse(std::string_view text) {
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec == std::errc::result_out_of_range) {
    return core::fail(ErrRange);
  }
  if (ec != std::errc{}) {
    return core::fail(ErrSyntax);
  }
  const std::string_view unit = core::trim_space(text.substr(static_cast<std::size_t>(end - text.data())));
  if (namesBits(unit)) {
    return core::fail(ErrBits);
  }
  if (unit.empty()) {
    return count;
  }
  const std::string name = lowerAscii(unit);
  for (const Unit& candidate : kUnits) {
    for (const std::string_view spelling : candidate.names) {
      if (name != spelling) {
        continue;
      }
      if (count > std::numeric_limits<std::uint64_t>::max() / candidate.bytes) {
        return core::fail(ErrRange);
      }
      return count * candidate.bytes;
    }
  }
  return core::fail(ErrSyntax);
}

std::string Format(std::uint64_t bytes) {
  if (bytes == 0) {
    return "0B";
  }
  for (const Unit& unit : kUnits) {
    if (bytes % unit.bytes == 0) {
      return fmt::format("{}{}", bytes / unit.bytes, unit.suffix);
    }
  }
  std::unreachable();  // the last unit, one byte, divides every count
}

}  // namespace bytesize
