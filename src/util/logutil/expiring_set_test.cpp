#include "util/logutil/expiring_set.hpp"

#include <gtest/gtest.h>

namespace logutil {
namespace {

using namespace std::chrono_literals;

class ExpiringLruSetTest : public ::testing::Test {
 protected:
  ExpiringLruSet makeSet(std::size_t capacity) {
    return ExpiringLruSet(capacity, 60s, [this] { return now_; });
  }

  std::chrono::steady_clock::time_point now_{};
};

TEST_F(ExpiringLruSetTest, KeysExpireAfterTheirLifetime) {
  ExpiringLruSet set = makeSet(10);
  set.Add("a");
  EXPECT_TRUE(set.Contains("a"));
  EXPECT_FALSE(set.Contains("b"));
  now_ += 59s;
  EXPECT_TRUE(set.Contains("a"));
  now_ += 1s;
  EXPECT_FALSE(set.Contains("a"));
  set.Add("a");
  now_ += 59s;
  EXPECT_TRUE(set.Contains("a")) << "adding again starts a new lifetime";
}

TEST_F(ExpiringLruSetTest, ContainsDoesNotRenew) {
  ExpiringLruSet set = makeSet(10);
  set.Add("a");
  now_ += 30s;
  EXPECT_TRUE(set.Contains("a"));
  now_ += 30s;
  EXPECT_FALSE(set.Contains("a"));
}

TEST_F(ExpiringLruSetTest, AFullSetDropsTheLeastRecentlyAdded) {
  ExpiringLruSet set = makeSet(2);
  set.Add("a");
  set.Add("b");
  set.Add("a");  // "b" is now the least recently added
  set.Add("c");
  EXPECT_TRUE(set.Contains("a"));
  EXPECT_FALSE(set.Contains("b"));
  EXPECT_TRUE(set.Contains("c"));
}

}  // namespace
}  // namespace logutil
