#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testsupport/files.hpp"

namespace getter {
namespace {

TEST(SizeCache, EncodingRoundTrips) {
  const std::unordered_map<std::string, sizeCacheEntry> entries = {{"/d/a.rsf", {123, "since=2024-01-01"}},
                                                                   {"/d/b", {0, ""}}};
  EXPECT_EQ(SizeCache::Decode(SizeCache::Encode(entries)), entries);
  EXPECT_EQ(SizeCache::Decode(SizeCache::Encode({})), (std::unordered_map<std::string, sizeCacheEntry>{}));
}

TEST(SizeCache, AnythingElseDecodesToNothing) {
  std::string nested(100'000, '\x81');  // arrays nested 100,000 deep
  const std::string wrong_types = [] {
    std::string bytes;
    nlohmann::json::to_cbor({{"/d/a", {{"Remote", "12"}, {"Selection", ""}}}}, bytes);
    return bytes;
  }();
  for (const std::string& bytes :
       {std::string(), std::string("garbage"), nested, wrong_types,
        SizeCache::Encode({{"/x", {1, "k"}}}) + "x", std::string("\xbf\x63/d/", 5)}) {
    EXPECT_FALSE(SizeCache::Decode(bytes).has_value()) << bytes.size();
  }
}

TEST(SizeCache, EntriesOfAnUnsavedBatchAreDroppedAtTheNextLoad) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / SizeCache::kFileName).string();
  SizeCache cache;
  cache.Load(path);
  cache.Store("/d/a", {1, ""});
  ASSERT_TRUE(cache.Save(path));
  cache.Load(path);
  cache.Store("/d/b", {2, ""});  // a batch that fails saves nothing
  cache.Load(path);
  EXPECT_EQ(cache.Find("/d/a"), (sizeCacheEntry{1, ""}));
  EXPECT_FALSE(cache.Find("/d/b").has_value());

  testsupport::WriteFile(path, "damaged");
  cache.Load(path);
  EXPECT_FALSE(cache.Find("/d/a").has_value());
  ASSERT_TRUE(cache.Save(path));
  EXPECT_EQ(SizeCache::Decode(testsupport::ReadFile(path)),
            (std::unordered_map<std::string, sizeCacheEntry>{}));
}

}  // namespace
}  // namespace getter
