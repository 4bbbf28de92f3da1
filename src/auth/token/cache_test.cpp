#include "auth/token/cache.hpp"

#include <string>

#include <gtest/gtest.h>

namespace token {
namespace {

TEST(CacheTest, TheNewestTenThousandTextsStay) {
  for (std::size_t i = 0; i <= kCacheSize; ++i) {
    Cache().Put("token-" + std::to_string(i), {});
  }
  EXPECT_EQ(Cache().Stats().Entries, static_cast<std::int64_t>(kCacheSize));
  EXPECT_FALSE(Cache().Peek("token-0").has_value());
  EXPECT_TRUE(Cache().Peek("token-1").has_value());
  EXPECT_TRUE(Cache().Peek("token-10000").has_value());
}

TEST(CacheTest, ALookedUpTextIsKeptOverOlderOnes) {
  const cachemem::BoundedCache<std::monostate>& cache = Cache();
  cache.Put("kept", {});
  for (std::size_t i = 0; i < kCacheSize - 1; ++i) {
    cache.Put("filler-" + std::to_string(i), {});
  }
  ASSERT_TRUE(cache.Lookup("kept").has_value());  // now the most recently used
  cache.Put("one more", {});
  EXPECT_TRUE(cache.Peek("kept").has_value());
  EXPECT_FALSE(cache.Peek("filler-0").has_value());
}

}  // namespace
}  // namespace token
