#include "auth/token/cache.hpp"

#include <string>

#include <gtest/gtest.h>

namespace token {
namespace {

TEST(LruSetTest, DropsTheLeastRecentlyUsedWhenFull) {
  LruSet set(3);
  set.Add("a");
  set.Add("b");
  set.Add("c");
  EXPECT_TRUE(set.Contains("a"));  // now b is the least recently used
  set.Add("d");
  EXPECT_FALSE(set.Contains("b"));
  EXPECT_TRUE(set.Contains("a"));
  EXPECT_TRUE(set.Contains("c"));
  EXPECT_TRUE(set.Contains("d"));
  set.Add("c");  // adding again only refreshes
  EXPECT_EQ(set.Size(), 3u);
}

TEST(CacheTest, HoldsTenThousandTexts) {
  for (int i = 0; i <= static_cast<int>(kCacheSize); ++i) {
    Cache().Add("token-" + std::to_string(i));
  }
  EXPECT_EQ(Cache().Size(), kCacheSize);
  EXPECT_FALSE(Cache().Contains("token-0"));
  EXPECT_TRUE(Cache().Contains("token-1"));
  EXPECT_TRUE(Cache().Contains("token-10000"));
}

}  // namespace
}  // namespace token
