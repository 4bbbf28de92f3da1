/*
 * Checks the size cache from end to end: encodings round-trip and equal the generic CBOR that
 * nlohmann::json writes, malformed input decodes to nothing, an unsaved batch's stores vanish at
 * the next load, a batch that adds nothing leaves the file alone, and loaded entries survive the
 * file being replaced.
 */
#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <vector>

#include <fmt/format.h>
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

TEST(SizeCache, EncodingIsTheGenericCBOROfTheEntries) {
  // Every width of integer, text and map head, both signs.
  std::unordered_map<std::string, sizeCacheEntry> entries;
  // The values sit on each side of every head width: 23 fits in the head byte while 24 needs one
  // more, and 255/256, 65535/65536 and 4294967295/4294967296 step up again; -24 is stored as 23
  // and -25 as 24, so negatives cross the same edges.
  const std::vector<int64_t> remotes = {0,          23,         24,         255,
                                        256,        65535,      65536,      4294967295,
                                        4294967296, -1,         -24,        -25,
                                        -256,       -257,       -65537,     std::numeric_limits<int64_t>::max(),
                                        std::numeric_limits<int64_t>::min()};
  const std::vector<std::size_t> lengths = {0, 23, 24, 255, 256, 65536};
  // 300 entries push the outer map's count past 255, to a two-byte head. Paths are zero-padded to
  // widths from 1 to 65537, and selections take the lengths in another order, so texts hit every
  // width too.
  for (std::size_t i = 0; i < 300; ++i) {
    entries[fmt::format("/d/{:0{}}", i, 1 + lengths[i % lengths.size()])] = {
        remotes[i % remotes.size()], std::string(lengths[(i / 3) % lengths.size()], 's')};
  }
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [path, entry] : entries) {
    object[path] = {{"Remote", entry.Remote}, {"Selection", entry.Selection}};
  }
  std::string generic;
  // nlohmann::json keeps object keys sorted and writes the shortest heads, so this matches only
  // because the encoder sorts paths by bytes and writes Remote before Selection.
  nlohmann::json::to_cbor(object, generic);
  EXPECT_TRUE(SizeCache::Encode(entries) == generic);
  EXPECT_EQ(SizeCache::Decode(generic), entries);

  // An empty map is the lone head byte of major type 5 with a count of 0.
  EXPECT_TRUE(SizeCache::Encode({}) == std::string("\xa0", 1));
}

TEST(SizeCache, AnythingElseDecodesToNothing) {
  std::string nested(100'000, '\x81');  // arrays nested 100,000 deep
  const std::string wrong_types = [] {
    std::string bytes;
    nlohmann::json::to_cbor({{"/d/a", {{"Remote", "12"}, {"Selection", ""}}}}, bytes);
    return bytes;
  }();
  // Cases refused: no bytes; bytes that do not open with a map head; Remote given as text; a
  // trailing byte after a valid cache; 0xbf, a map of indefinite length.
  for (const std::string& bytes :
       {std::string(), std::string("garbage"), nested, wrong_types,
        SizeCache::Encode({{"/x", {1, "k"}}}) + "x", std::string("\xbf\x63/d/", 5),
        std::string("\xbb\x7f\xff\xff\xff\xff\xff\xff\xff", 9),  // more entries than bytes
        std::string("\xa1\x7a\xff\xff\xff\xff", 6)}) {                 // a path beyond the end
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
  // Load finds the same file identity and returns early, but it still clears the stores, so /d/b
  // is gone.
  cache.Load(path);
  EXPECT_EQ(cache.Find("/d/a"), (sizeCacheEntry{1, ""}));
  EXPECT_FALSE(cache.Find("/d/b").has_value());

  // A batch that records only what the file holds does not rewrite it; one new
  // entry does.
  const auto inode = [&] {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  const ino_t before = inode();
  cache.Load(path);
  cache.Store("/d/a", {1, ""});
  // Storing what the file already holds erases the store, so Save finds nothing recorded and an
  // unchanged file, and it writes nothing; a write would replace the file and give it a new inode.
  ASSERT_TRUE(cache.Save(path));
  EXPECT_EQ(inode(), before);
  cache.Load(path);
  cache.Store("/d/a", {1, "since=2024-01-01"});
  ASSERT_TRUE(cache.Save(path));
  EXPECT_NE(inode(), before);
  cache.Load(path);
  EXPECT_EQ(cache.Find("/d/a"), (sizeCacheEntry{1, "since=2024-01-01"}));

  for (const std::string damaged : {"damaged", ""}) {
    ASSERT_TRUE(cache.Save(path));
    // The file's identity changes, so Load reads it again. The damaged bytes fail to decode and
    // the empty file cannot be mapped, so nothing is loaded and the next Save writes an empty map.
    testsupport::WriteFile(path, damaged);
    cache.Load(path);
    EXPECT_FALSE(cache.Find("/d/a").has_value()) << damaged;
    ASSERT_TRUE(cache.Save(path));
    EXPECT_EQ(SizeCache::Decode(testsupport::ReadFile(path)),
              (std::unordered_map<std::string, sizeCacheEntry>{}));
  }
}

TEST(SizeCache, LoadedEntriesOutliveTheFileTheyWereReadFrom) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / SizeCache::kFileName).string();
  const std::string other = (dir.path() / "other").string();
  testsupport::WriteFile(path, SizeCache::Encode({{"/d/a", {1, "k"}}}));
  SizeCache cache;
  cache.Load(path);
  // Replaced and removed while loaded, as another run might: what was read stays.
  testsupport::WriteFile(other, SizeCache::Encode({{"/d/b", {2, ""}}}));
  // The rename replaces the path while the old file stays mapped, so Find still answers from the
  // bytes it first read.
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(cache.Find("/d/a"), (sizeCacheEntry{1, "k"}));
  cache.Store("/d/c", {3, ""});
  ASSERT_TRUE(cache.Save(other));
  EXPECT_EQ(SizeCache::Decode(testsupport::ReadFile(other)),
            (std::unordered_map<std::string, sizeCacheEntry>{{"/d/a", {1, "k"}}, {"/d/c", {3, ""}}}));
  // Save moved the recorded identity to `other`, so the replaced file at `path` differs from it
  // and is decoded afresh.
  cache.Load(path);
  EXPECT_EQ(cache.Find("/d/b"), (sizeCacheEntry{2, ""}));
  EXPECT_FALSE(cache.Find("/d/a").has_value());
}

}  // namespace
}  // namespace getter
