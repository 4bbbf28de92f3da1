/*
 * Tests File against snapshot files written into a per-test temporary directory. The cases cover
 * compressed blobs, malformed Zstandard frames, indexing with yank-history overrides, concurrent
 * Deps calls, a broken yank history, files without dependency data and truncated files. Each
 * Record gives a name, a deps blob, a depsdict field and a tagsdict field, and the dictionaries
 * count only on the first project record.
 */
#include "pyresolver/pypirsf/file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/testing/matchers.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"
#include "repository-snapshot-format/writer.hpp"

namespace pyresolver::pypirsf {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)

using testing::Body;
using testing::Bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Record;
using testing::Release;

// Prefixes a body with byte 2, the form these tests use for an uncompressed blob; byte 1 precedes
// Zstandard frames instead.
std::string raw(const std::map<std::string, Release>& versions) {
  return "\x02" + Body(versions);
}

class FileTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::vector<Record>& records) {
    const std::filesystem::path path = dir_ / "pypi.rsf";
    EXPECT_OK(testing::WriteSnapshot(path, records));
    return path;
  }

  // The directory is named after the running test, so each test writes into its own directory.
  std::filesystem::path dir_ = std::filesystem::path(::testing::TempDir()) /
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

// Blobs of many projects compressed against one trained dictionary, some in
// several frames, decode to what was encoded.
TEST_F(FileTest, CompressedBlobsDecodeWithTheFileDictionary) {
  std::vector<std::string> samples;
  std::vector<std::map<std::string, Release>> projects;
  for (int p = 0; p < 300; ++p) {
    std::map<std::string, Release> versions;
    // Project p gets 1 + p % 7 versions named "{p % 5}.{v}", with v == 2 yanked; for example, p =
    // 10 has "0.0" to "0.3", with "0.2" yanked.
    for (int v = 0; v < 1 + p % 7; ++v) {
      versions[fmt::format("{}.{}", p % 5, v)] =
          Release{.requires_dist = {fmt::format("numpy>={}.0", v), "requests; python_version >= '3.8'"},
                  .requires_python = ">=3.8",
                  .tags_captured = true,
                  .wheel_tags = {"py3-none-any"},
                  .yanked = v == 2};
    }
    samples.push_back(Body(versions));
    projects.push_back(std::move(versions));
  }
  // The dictionary is trained on the same 300 bodies it then compresses.
  const std::string zdict = testing::TrainDictionary(samples);
  ASSERT_FALSE(zdict.empty());
  std::vector<Record> records;
  for (std::size_t p = 0; p < projects.size(); ++p) {
    std::string deps = "\x01";
    const std::string body = samples[p];
    if (p % 3 == 0) {  // two frames: one with the dictionary, one without
      deps += testing::Compress(body.substr(0, body.size() / 2), zdict);
      deps += testing::Compress(body.substr(body.size() / 2), "");
    } else {
      deps += testing::Compress(body, zdict);
    }
    // Only p0 carries the depsdict, with no names and the trained dictionary; every other record
    // leaves that field empty.
    records.push_back({fmt::format("p{}", p), deps, p == 0 ? testing::DepsDict({}, zdict) : "", ""});
  }
  // A compressed empty input still forms a frame, which decodes to no versions; this record brings
  // Len to 301.
  records.push_back({"empty-frames", "\x01" + testing::Compress("", zdict), "", ""});
  auto file = File::Open(write(records));
  ASSERT_OK(file);
  EXPECT_EQ((*file)->Len(), projects.size() + 1);
  for (std::size_t p = 0; p < projects.size(); ++p) {
    // The expected value comes from decoding the plain body, so compressed and uncompressed paths
    // are compared through the same decoder.
    auto expected = DecodePackage("\x02" + samples[p], nullptr, nullptr);
    ASSERT_OK(expected);
    EXPECT_THAT((*file)->Deps(fmt::format("p{}", p)), IsOkAndHolds(*expected)) << p;
  }
  EXPECT_THAT((*file)->Deps("empty-frames"), IsOkAndHolds(IsEmpty()));
  EXPECT_OK((*file)->Close());
}

TEST_F(FileTest, MalformedFramesFail) {
  const std::string body = Body({{"1.0", Release{.requires_dist = {"a"}}}});
  std::vector<std::string> samples;
  for (int i = 0; i < 200; ++i)
    samples.push_back(Body({{fmt::format("{}.0", i), Release{.requires_dist = {"a", "bb"}}}}));
  const std::string zdict = testing::TrainDictionary(samples);
  ASSERT_GT(zdict.size(), 8u);
  // The same dictionary under the next ID (bytes 4 to 7 of its header).
  std::string other = zdict;
  ++other[4];
  const std::string frame = testing::Compress(body, zdict);
  // 65 MiB of one byte compresses to a few kilobytes.
  const std::string bomb = testing::Compress(std::string((65u << 20), 'x'), "");
  auto dict = ParseDepsdictField(testing::DepsDict({}, zdict));
  ASSERT_OK(dict);
  // Dropping the last 3 bytes of the only frame fails at frame 0.
  EXPECT_THAT(DecodePackage("\x01" + frame.substr(0, frame.size() - 3), &*dict, nullptr),
              IsErrorWith(HasSubstr("zstd frame 0")));
  EXPECT_THAT(DecodePackage("\x01" + testing::Compress(body, other), &*dict, nullptr),
              IsErrorWith(HasSubstr("names unknown dictionary")));
  // 65 << 20 is 68157440 bytes, which is past the 67108864-byte (64 MiB) cap on decoded output.
  EXPECT_THAT(DecodePackage("\x01" + bomb, &*dict, nullptr),
              IsErrorWith("pypirsf: zstd output exceeds 67108864 bytes"));
  // Trailing bytes after a valid frame are read as a second frame, index 1, and fail.
  EXPECT_THAT(DecodePackage("\x01" + frame + "junk", &*dict, nullptr),
              IsErrorWith(HasSubstr("zstd frame 1")));
}

TEST_F(FileTest, IndexesRecordsAndAppliesTheYankHistory) {
  const Bytes history = Bytes()
                            .Byte(2)
                            .Byte(1)
                            .Byte(1)
                            .Uvarint(1)
                            .Str("b")
                            .Uvarint(3)
                            .Str("1.0")
                            .Uvarint(1)
                            .Str("20240101")
                            .Byte(0)
                            .Str("2.0")
                            .Uvarint(2)
                            .Str("20240101")
                            .Byte(0)
                            .Str("20240201")
                            .Byte(1)
                            .Str("9.9")
                            .Uvarint(1)
                            .Str("20240101")
                            .Byte(1);
  // b is the first project, so its empty depsdict and its tagsdict (format 1, complete, one tag)
  // become the file's; a appears twice, once on each side of the sentinel.
  auto file = File::Open(write({
      {"b", raw({{"1.0", {.yanked = true}}, {"2.0", {}}}), testing::DepsDict({}, ""),
       Bytes().Byte(1).Byte(1).Str("py3-none-any")},
      {"a", raw({{"0.1", {}}}), "", ""},
      {std::string(kYankHistoryRecord), history, "", ""},
      {"a", raw({{"0.2", {}}}), "", ""},
  }));
  ASSERT_OK(file);
  const File& f = **file;
  // The sentinel is not indexed, and the second a replaced the first.
  EXPECT_EQ(f.Len(), 2u);
  EXPECT_THAT(f.Packages(), ElementsAre("a", "b"));
  EXPECT_TRUE(f.Has("a"));
  EXPECT_FALSE(f.Has(std::string(kYankHistoryRecord)));
  EXPECT_TRUE(f.WheelTagsComplete());
  EXPECT_TRUE(f.YanksCaptured());
  EXPECT_FALSE(f.HistoryError().has_value());

  auto a = f.Deps("a");
  ASSERT_OK(a);
  EXPECT_TRUE(a->contains("0.2"));
  EXPECT_FALSE(a->contains("0.1"));
  auto b = f.Deps("b");
  ASSERT_OK(b);
  // In the blob, b 1.0 is yanked, but its one transition in the history is not, so the history
  // wins. The last transition of 2.0 is yanked. Version 9.9 exists only in the history and is not
  // added.
  EXPECT_FALSE(b->at("1.0").Yanked);
  EXPECT_TRUE(b->at("2.0").Yanked);
  EXPECT_FALSE(b->contains("9.9"));

  EXPECT_THAT(f.Deps("c"), IsErrorWith("pypirsf: \"c\": pypirsf: package not found"));
  EXPECT_THAT(f.Deps("c"), IsError(ErrPackageNotFound()));
  // Lookups are case-sensitive.
  EXPECT_THAT(f.Deps("B"), IsError(ErrPackageNotFound()));
}

TEST_F(FileTest, ConcurrentDepsCalls) {
  std::vector<std::string> samples;
  for (int i = 0; i < 200; ++i)
    samples.push_back(Body({{fmt::format("{}.0", i), Release{.requires_dist = {"a", "bb"}}}}));
  const std::string zdict = testing::TrainDictionary(samples);
  std::vector<Record> records;
  for (int i = 0; i < 50; ++i) {
    records.push_back({fmt::format("p{}", i), "\x01" + testing::Compress(samples[i], zdict),
                       i == 0 ? testing::DepsDict({}, zdict) : "", ""});
  }
  auto file = File::Open(write(records));
  ASSERT_OK(file);
  std::vector<std::jthread> threads;
  std::atomic<int> failures = 0;
  // Each of the 4 threads makes 20 × 50 = 1000 calls, and project i must hold version "{i}.0" from
  // samples[i].
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i) {
          auto deps = (*file)->Deps(fmt::format("p{}", i));
          if (!deps || !deps->contains(fmt::format("{}.0", i))) ++failures;
        }
      }
    });
  }
  // Destroying the jthreads joins them, so failures is final when it is checked.
  threads.clear();
  EXPECT_EQ(failures, 0);
}

TEST_F(FileTest, BrokenYankHistoryIsKeptAsAnError) {
  // An empty deps field in the sentinel record still lets Open succeed, with the error kept.
  auto file = File::Open(write({
      {"a", raw({{"1", {}}}), testing::DepsDict({}, ""), ""},
      {std::string(kYankHistoryRecord), "", "", ""},
  }));
  ASSERT_OK(file);
  EXPECT_FALSE((*file)->YanksCaptured());
  ASSERT_TRUE((*file)->HistoryError().has_value());
  EXPECT_THAT(
      *(*file)->HistoryError(),
      ::testing::Property(&core::Error::message,
                          ::testing::MatchesRegex(".*/pypi.rsf: pypirsf: reading yank-history sentinel at "
                                                  "[0-9]+: sentinel record has no deps payload")));
}

TEST_F(FileTest, FilesWithoutDependencyData) {
  // A file with only a sentinel record has no project record, so no depsdict is ever read.
  EXPECT_THAT(File::Open(write({{std::string(kYankHistoryRecord), "\x02\x01\x01\x00", "", ""}})),
              IsError(ErrNoDepsData()));

  // The index of this schema has no depsdict field, so loadDict fails through FieldNotFound.
  struct NoDepsdict {
    std::string cname;
    std::string deps;
    static constexpr auto RsfFields() {
      return std::tuple{rsfformat::Field("cname", &NoDepsdict::cname),
                        rsfformat::Field("deps", &NoDepsdict::deps)};
    }
  };
  const std::filesystem::path path = dir_ / "nodict.rsf";
  {
    auto sink = rsfformat::FileSink::Create(path);
    ASSERT_OK(sink);
    rsfformat::Writer<NoDepsdict> writer(*sink, 2);
    ASSERT_OK(writer.WriteObject({"a", ""}));
    ASSERT_OK(sink->Close());
  }
  EXPECT_THAT(File::Open(path), IsError(ErrNoDepsData()));

  // A header whose index holds no field at all.
  std::ofstream(dir_ / "no-fields.rsf") << rsfformat::kMagic << std::string_view("\x04\x00\x00\x00", 4);
  // Here the lookup of the record start fails, and the message carries the file path.
  EXPECT_THAT(File::Open(dir_ / "no-fields.rsf"),
              IsErrorWith((dir_ / "no-fields.rsf").string() + ": field not found in the index: "));

  // Two bytes fail while the schema is being read.
  std::ofstream(dir_ / "short.rsf") << "\x00\x08";
  EXPECT_THAT(File::Open(dir_ / "short.rsf"), IsErrorWith(HasSubstr("pypirsf: reading schema: ")));
  // Mapping a missing file fails with its path in the message.
  EXPECT_THAT(File::Open(dir_ / "missing.rsf"), IsErrorWith(HasSubstr("missing.rsf")));
}

// A file that ends between records holds the records before the end; one cut
// anywhere inside a record fails, naming the file and the record's offset.
TEST_F(FileTest, TruncatedFiles) {
  const std::filesystem::path path =
      write({{"a", raw({{"1", {}}}), testing::DepsDict({}, ""), ""}, {"bb", raw({{"2", {}}}), "", ""}});
  std::ifstream in(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // second is the offset of record bb, taken as 4 bytes before the last match of this 6-byte
  // pattern.
  const std::size_t second = whole.rfind(std::string("\x02\x00\x00\x00"
                                                     "bb",
                                                     6)) -
                             4;
  const auto cut = [&](std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
    return File::Open(path);
  };
  // Cut exactly at record bb, the file ends between records and keeps record a alone.
  auto between = cut(second);
  ASSERT_OK(between);
  EXPECT_EQ((*between)->Len(), 1u);
  // In the size field, before the name, and in the last byte.
  for (const std::size_t size : {second + 2, second + 4, whole.size() - 1}) {
    EXPECT_THAT(cut(size), IsErrorWith(HasSubstr(fmt::format("{}: record at offset {}: ", path.string(), second))))
        << size;
  }
}

}  // namespace
}  // namespace pyresolver::pypirsf
