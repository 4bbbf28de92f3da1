#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "timetext/timetext.hpp"

namespace graph {

// A snapshot date held as the number whose decimal digits are YYYYMMDD
// (20240115). 0 is no snapshot; the largest value stands for "latest" and so
// sorts after every dated snapshot.
class Snapshot {
 public:
  constexpr Snapshot() = default;
  constexpr explicit Snapshot(std::uint32_t value) : value_(value) {}

  constexpr std::uint32_t value() const { return value_; }

  // The date at midnight UTC; fails for a value that is no date.
  core::Result<timetext::Time> ToDate() const;

  // "2024-01-15" for a date, else (and for 00010101, the zero time) the
  // eight-digit form.
  std::string String() const;

  // The value with at least eight digits, zero-padded: "00000005".
  std::string RawString() const;

  friend constexpr auto operator<=>(Snapshot, Snapshot) = default;

 private:
  std::uint32_t value_ = 0;
};

inline constexpr Snapshot kLatestSnapshot{0xFFFFFFFFu};

// "latest", a date with dashes (2024-01-15) or its eight digits; anything else
// gives 0.
Snapshot ToSnapshot(std::string_view name);

}  // namespace graph
