/*
 * Checks Threshold::String against a table of share, size and disabled thresholds.
 */
#include "services/alert/threshold.hpp"

#include <gtest/gtest.h>

namespace alert {
namespace {

TEST(ThresholdTest, PrintsShareSizeOrDisabled) {
  // 0.07 keeps its binary rounding error. 1536 is not a whole number of KB, so it prints in bytes.
  // A type value of 7 prints like kDisabled, and its fields are ignored.
  const struct {
    Threshold threshold;
    std::string_view want;
  } cases[] = {
      {{ThresholdType::kPercent, 0.8, 0}, "80%"},
      {{ThresholdType::kPercent, 0.07, 0}, "7.000000000000001%"},
      {{ThresholdType::kPercent, 0.5e-8, 0}, "0.0000005%"},
      {{ThresholdType::kPercent, 0.125, 0}, "12.5%"},
      {{ThresholdType::kPercent, 0, 0}, "0%"},
      {{ThresholdType::kPercent, 1e21, 0}, "100000000000000000000000%"},
      {{ThresholdType::kByteSize, 0, 10ULL << 30}, "10GB"},
      {{ThresholdType::kByteSize, 0, 1536}, "1536B"},
      {{ThresholdType::kByteSize, 0, 2048}, "2KB"},
      {{ThresholdType::kByteSize, 0, 0}, "0B"},
      {{ThresholdType::kDisabled, 0.5, 10}, "disabled"},
      {{static_cast<ThresholdType>(7), 0.5, 10}, "disabled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.threshold.String(), c.want);
  }
}

}  // namespace
}  // namespace alert
