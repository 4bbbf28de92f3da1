#pragma once

#include <cstdint>
#include <string>

namespace alert {

enum class ThresholdType : std::int64_t { kDisabled = 0, kPercent = 1, kByteSize = 2 };

// The level at which a storage alert fires: a share of capacity or an absolute size.
struct Threshold {
  ThresholdType Type = ThresholdType::kDisabled;
  double Percent = 0;         // a fraction of one: 0.8 is eighty per cent
  std::uint64_t ByteSize = 0;

  // "80%" (Percent times 100 in shortest form, as computed: 0.07 gives
  // 7.000000000000001%), "10GB" (the largest 1024-based unit that divides the
  // size, else bytes), or "disabled".
  std::string String() const;
};

}  // namespace alert
