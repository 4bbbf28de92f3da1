#include "util/backoff.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(ExponentialBackoff, DoublesUpToTheCap) {
  using std::chrono::milliseconds;
  EXPECT_EQ(ExponentialBackoff(0, 1000), milliseconds(100));
  EXPECT_EQ(ExponentialBackoff(1, 1000), milliseconds(200));
  EXPECT_EQ(ExponentialBackoff(9, 1000), milliseconds(51200));
  EXPECT_EQ(ExponentialBackoff(10, 1000), milliseconds(100000));
  EXPECT_EQ(ExponentialBackoff(40, 1000), milliseconds(100000));
  EXPECT_EQ(ExponentialBackoff(3, 2.5), milliseconds(250));
}

}  // namespace
}  // namespace util
