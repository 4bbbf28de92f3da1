#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace storetypes {

// The usage figures of a storage area.
struct Usage {
  std::uint64_t SizeBytes = 0;
  std::uint64_t FreeBytes = 0;
  std::uint64_t UsedBytes = 0;
  std::chrono::nanoseconds CalculationTime{0};  // how long the figures took

  // "Size: 1GB; Free: 1536B; Used: 1000B; Time: 1.5s".
  std::string String() const;

  // The figure in whole units (rounded down); 0 for a unit of 0.
  std::uint64_t ScaleSize(std::uint64_t unit) const { return scale(SizeBytes, unit); }
  std::uint64_t ScaleFree(std::uint64_t unit) const { return scale(FreeBytes, unit); }
  std::uint64_t ScaleUsed(std::uint64_t unit) const { return scale(UsedBytes, unit); }

 private:
  static std::uint64_t scale(std::uint64_t bytes, std::uint64_t unit) { return unit == 0 ? 0 : bytes / unit; }
};

// A byte count in the largest binary unit (KB = 1024 bytes up to EB) that
// divides it exactly: "0B", "1GB", "1536B".
std::string ByteSizeText(std::uint64_t bytes);

// A duration in hours, minutes and seconds with a decimal fraction as needed
// ("1h2m3.5s", "2m0s"); under a second in ms, µs or ns ("1.5ms"); "0s" for zero.
std::string DurationText(std::chrono::nanoseconds duration);

}  // namespace storetypes
