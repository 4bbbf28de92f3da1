/*
 * Tests reading snapshot files that WriteAll produces in versions 1 and 2. Every path starts with
 * ReadHeader, whose index and version compile a RecordDecoder and whose first_record is where
 * decoding starts. From there the records are read one at a time (DecodeAll, Decode), cut into
 * ranges (SplitRecords), handed block by block to a RecordChain from several threads (Chain,
 * Runs), or decoded from a mapped file on several threads (DecodeOnThreads). The cases cover round
 * trips, matching fields by name, type mismatches, a cut at every byte, corrupt sizes and storage
 * reused between records.
 */
#include "repository-snapshot-format/decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "core/testing/matchers.hpp"
#include "internal/test_kinds.hpp"
#include "internal/write_all.hpp"
#include "repository-snapshot-format/writer.hpp"

namespace rsfformat {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using testing::Bytes;
using testing::Everything;
using ::testing::HasSubstr;
using testing::Package;
using testing::WriteAll;

// Decodes every record of a file; the error, if any, after the records read.
template <RecordKind T>
std::pair<std::vector<T>, core::Status> DecodeAll(std::string_view file) {
  std::vector<T> records;
  auto header = ReadHeader(file);
  // A failed header or compile returns the empty vector with the error, so callers read both
  // members of the pair the same way in every case.
  if (!header) return {records, std::unexpected(header.error())};
  auto decoder = RecordDecoder<T>::Compile(header->index, header->version);
  if (!decoder) return {records, std::unexpected(decoder.error())};
  auto status = DecodeRange(*decoder, file, {header->first_record, static_cast<std::int64_t>(file.size()), 0},
                            [&](T& record) {
                              // push_back copies the record, so each stored record is independent
                              // of the one the decoder fills next; records decoded before a
                              // failure stay in the vector.
                              records.push_back(record);
                              return core::Status();
                            });
  return {records, status};
}

// Package i is named "pkg<i>" and has one snapshot with one file and one archived entry; even i
// add a second snapshot with no files, so with count 3, pkg0 and pkg2 have two snapshots and pkg1
// has one.
std::vector<Package> SamplePackages(int count) {
  std::vector<Package> packages;
  for (int i = 0; i < count; ++i) {
    Package p{"pkg" + std::to_string(i), {}};
    p.Snapshots.push_back(
        {"20240102", false, {testing::SampleFile("1." + std::to_string(i))}, {{"0.9", 10, 20}}});
    if (i % 2 == 0) p.Snapshots.push_back({"20231201", true, {}, {}});
    packages.push_back(p);
  }
  return packages;
}

// The values span many varint lengths: INT64_MAX zigzags to 2^64-2, which needs all ten 7-bit
// groups and so is read byte by byte rather than by the 8-byte load. The string list holds an
// empty string.
Everything SampleEverything() {
  return {true,
          -7,
          -300,
          70000,
          -(1LL << 40),
          1.5F,
          -2.25,
          "text",
          "abc",
          {"one", "", "three"},
          {"ab", "cd"},
          {0, -1, INT64_MAX},
          {true, false, true},
          {{7, "seven"}, {-3, "minus three"}},
          "blob"};
}

TEST(RecordDecoder, RoundTripsEveryValueInBothVersions) {
  for (const int version : {1, 2}) {
    // The second record keeps every default, which tests zeros and empties. Its Code gets three
    // bytes, like the sample's "abc".
    Everything zero;
    zero.Code = "xyz";
    const std::vector<Everything> records{SampleEverything(), zero};
    const std::string bytes = WriteAll(records, version);
    auto [decoded, status] = DecodeAll<Everything>(bytes);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(decoded, records);
    // Writing the decoded records again must reproduce the input exactly, so decoding loses no
    // value.
    EXPECT_EQ(WriteAll(decoded, version), bytes) << "decoding and writing again gives the same bytes";

    const std::vector<Package> packages = SamplePackages(5);
    auto [read_packages, package_status] = DecodeAll<Package>(WriteAll(packages, version));
    ASSERT_TRUE(package_status.has_value()) << package_status.error().message();
    EXPECT_EQ(read_packages, packages);
  }
}

// The same fields in another order, one more field, and no "blob".
struct Reordered {
  std::vector<testing::Point> Points;
  std::string Extra;
  std::string Text;
  bool Flag = false;
  // Reordered writes "extra", which Subset does not declare, and never writes "blob".
  static constexpr auto RsfFields() {
    return std::tuple{Field("points", &Reordered::Points).KeyedBy("id"), Field("extra", &Reordered::Extra),
                      Field("text", &Reordered::Text), Field("flag", &Reordered::Flag)};
  }
};

struct Subset {
  bool Flag = false;
  std::string Text;
  std::vector<testing::Point> Points;
  std::string Blob;
  // Only "blob" is Optional, which is why compiling against a file without it succeeds.
  static constexpr auto RsfFields() {
    return std::tuple{Field("flag", &Subset::Flag), Field("text", &Subset::Text),
                      Field("points", &Subset::Points).KeyedBy("id"),
                      Field("blob", &Subset::Blob).Optional()};
  }
};

TEST(RecordDecoder, FollowsTheFileOrderSkipsUnknownFieldsAndClearsAbsentOnes) {
  for (const int version : {1, 2}) {
    const std::string bytes = WriteAll(std::vector{Reordered{{{1, "one"}}, "extra", "text", true}}, version);
    auto header = ReadHeader(bytes);
    // The decoder is compiled from the file's index, so it reads fields in the file's order and
    // skips "extra".
    auto decoder = RecordDecoder<Subset>::Compile(header->index, header->version);
    ASSERT_TRUE(decoder.has_value()) << decoder.error().message();
    ByteSource src(std::string_view(bytes).substr(static_cast<std::size_t>(header->first_record)),
                   header->first_record);
    Reader reader;
    // The record starts with stale values, so the checks show that Decode overwrites or clears
    // every field.
    Subset record{false, "old", {}, "stale blob"};
    ASSERT_TRUE(decoder->Decode(reader, src, record).has_value());
    EXPECT_TRUE(record.Flag);
    EXPECT_EQ(record.Text, "text");
    ASSERT_EQ(record.Points.size(), 1u);
    EXPECT_EQ(record.Points[0], (testing::Point{1, "one"}));
    EXPECT_EQ(record.Blob, "") << "a field the file lacks reads as empty";
    // Decoding again on the one-record file returns EndOfFile.
    EXPECT_TRUE(core::is(decoder->Decode(reader, src, record).error(), EndOfFile()));
  }
}

TEST(RecordDecoder, RefusesFilesThatDoNotFitTheKind) {
  const std::string packages = WriteAll(SamplePackages(1), 1);
  auto header = ReadHeader(packages);
  // The package index has no "flag", and the error names that field.
  auto missing = RecordDecoder<Everything>::Compile(header->index, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "field not found: flag");
  EXPECT_TRUE(core::is(missing.error(), FieldNotFound()));

  struct WrongType {
    std::int64_t Name = 0;
    static constexpr auto RsfFields() { return std::tuple{Field("name", &WrongType::Name)}; }
  };
  // In the package file "name" has type 1, kTypeString, while WrongType declares an integer.
  EXPECT_EQ(RecordDecoder<WrongType>::Compile(header->index, 1).error().message(),
            "field name has type 1 in the file where the record kind needs an integer");

  // A fixed-width string must be fixed in the file, with the declared width, and
  // a plain one plain: otherwise a record read back could not be written again.
  struct Code4 {
    std::string Code;
    static constexpr auto RsfFields() { return std::tuple{Field("code", &Code4::Code).Fixed(4)}; }
  };
  struct Code3 {
    std::string Code;
    static constexpr auto RsfFields() { return std::tuple{Field("code", &Code3::Code).Fixed(3)}; }
  };
  struct PlainCode {
    std::string Code;
    static constexpr auto RsfFields() { return std::tuple{Field("code", &PlainCode::Code)}; }
  };
  // fixed4's index has "code" as type 2, kTypeFixedString, with width 4; plain's has it as type 1.
  const auto fixed4 = ReadHeader(WriteAll(std::vector{Code4{"abcd"}}, 1));
  const auto plain = ReadHeader(WriteAll(std::vector{PlainCode{"abcd"}}, 1));
  EXPECT_EQ(RecordDecoder<Code3>::Compile(fixed4->index, 1).error().message(),
            "field code is a fixed string of 4 bytes in the file where the record kind needs 3");
  EXPECT_EQ(RecordDecoder<Code4>::Compile(plain->index, 1).error().message(),
            "field code has type 1 in the file where the record kind needs a fixed string of 4 bytes");
  EXPECT_EQ(RecordDecoder<PlainCode>::Compile(fixed4->index, 1).error().message(),
            "field code has type 2 in the file where the record kind needs a string");
  EXPECT_TRUE(RecordDecoder<Code4>::Compile(fixed4->index, 1).has_value());

  // A version-2 index says whether an array is keyed; it must agree with the kind.
  struct Unkeyed {
    std::vector<testing::PackageSnapshot> Snapshots;
    static constexpr auto RsfFields() { return std::tuple{Field("snapshots", &Unkeyed::Snapshots)}; }
  };
  // Package's snapshots are declared KeyedBy in the writer's kind, so the version-2 index marks
  // them keyed and Unkeyed must be refused.
  auto v2 = ReadHeader(WriteAll(SamplePackages(1), 2));
  EXPECT_THAT(RecordDecoder<Unkeyed>::Compile(v2->index, 2).error().message(),
              HasSubstr("field snapshots is keyed in the file"));
}

// Every cut of a file either ends at a record boundary (the records before it,
// no error) or is an error naming an offset; no record is dropped silently.
TEST(RecordDecoder, TruncatedFilesFailOrEndAtARecord) {
  for (const int version : {1, 2}) {
    const std::vector<Package> packages = SamplePackages(3);
    const std::string bytes = WriteAll(packages, version);
    const std::int64_t first = ReadHeader(bytes)->first_record;
    std::vector<std::int64_t> boundaries{first};
    for (const Package& p : packages) {
      // The file holding only p is the shared header plus p's record, so its size minus first is
      // p's record size. boundaries[k] is therefore the offset just after k records: {first,
      // first+s0, first+s0+s1, ...}.
      boundaries.push_back(boundaries.back() +
                           static_cast<std::int64_t>(WriteAll(std::vector{p}, version).size()) - first);
    }
    // Cuts start at first, which leaves the header alone and zero records, and they stop before
    // the full size.
    for (std::int64_t cut = first; cut < static_cast<std::int64_t>(bytes.size()); ++cut) {
      auto [decoded, status] =
          DecodeAll<Package>(std::string_view(bytes).substr(0, static_cast<std::size_t>(cut)));
      const auto whole = std::ranges::find(boundaries, cut);
      if (whole != boundaries.end()) {
        EXPECT_TRUE(status.has_value()) << cut;
        // A cut at boundaries[k] must yield exactly k records and no error.
        EXPECT_EQ(decoded.size(), static_cast<std::size_t>(whole - boundaries.begin())) << cut;
      } else {
        ASSERT_FALSE(status.has_value()) << cut;
        EXPECT_THAT(status.error().message(), HasSubstr("offset")) << cut;
        // A cut inside a record must not be reported as a plain EndOfFile, which would pass for a
        // clean end.
        EXPECT_FALSE(core::is(status.error(), EndOfFile())) << cut;
      }
    }
  }
}

TEST(RecordDecoder, CorruptSizesAndCountsAreErrors) {
  const std::string bytes = WriteAll(SamplePackages(2), 1);
  const auto first = static_cast<std::size_t>(ReadHeader(bytes)->first_record);
  // Overwrites 4 bytes at `at` with `value` in a copy of the file and returns the decode error's
  // message.
  const auto corrupt = [&](std::size_t at, std::uint32_t value) {
    std::string copy = bytes;
    std::memcpy(copy.data() + at, &value, 4);
    auto [decoded, status] = DecodeAll<Package>(copy);
    EXPECT_FALSE(status.has_value());
    return status.has_value() ? std::string() : status.error().message();
  };
  // The first record begins with its u32 size, then the name's u32 length and its 4 bytes, so the
  // snapshots array header (u32 size, u32 count) starts 12 bytes in.
  const std::size_t array = first + 4 + 4 + 4;  // record size, name length, "pkg0"
  // A record size of 3 is smaller than the 4-byte size field that it counts.
  EXPECT_THAT(corrupt(first, 3), HasSubstr("record at offset"));
  EXPECT_THAT(corrupt(first, 0xFFFFFFF0), HasSubstr("runs past the end of the file"));
  // array + 4 is the element count; 0x7FFFFFFF elements cannot fit in the array's size.
  EXPECT_THAT(corrupt(array + 4, 0x7FFFFFFF), HasSubstr("elements do not fit in"));
  // An array size of 5 is below its 8-byte size and count header.
  EXPECT_THAT(corrupt(array, 5), HasSubstr("is smaller than its header"));
  // An element length in the key block that disagrees with the element.
  EXPECT_THAT(corrupt(array + 8 + 8, 3), HasSubstr("element 0 takes"));
}

TEST(ReadHeader, AnEmptyFileIsValidAndHoldsNoRecords) {
  auto [records, status] = DecodeAll<Package>("");
  EXPECT_TRUE(status.has_value());
  EXPECT_TRUE(records.empty());
  // An empty input reads as version 0 with no records.
  EXPECT_EQ(ReadHeader("")->version, 0);
  EXPECT_TRUE(SplitRecords("", 0, 4)->empty());
  EXPECT_EQ(ReadHeader(std::string("\x08\x00", 2)).error().message(),
            "unexpected index header read length 2");
}

TEST(SplitRecords, CutsRecordsIntoRanges) {
  const std::string bytes = WriteAll(SamplePackages(10), 1);
  const std::int64_t first = ReadHeader(bytes)->first_record;
  auto ranges = SplitRecords(bytes, first, 4);
  ASSERT_TRUE(ranges.has_value());
  std::vector<std::int64_t> counts;
  for (const RecordRange& range : *ranges) counts.push_back(range.records);
  // Ten records in 4 ranges: each range takes 10/4 = 2, and the last also takes the remainder,
  // giving 4.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{2, 2, 2, 4}));
  EXPECT_EQ(ranges->front().begin, first);
  EXPECT_EQ(ranges->back().end, static_cast<std::int64_t>(bytes.size()));
  // The ranges are contiguous: each begins where the previous one ends.
  for (std::size_t i = 1; i < ranges->size(); ++i) EXPECT_EQ((*ranges)[i].begin, (*ranges)[i - 1].end);

  const std::string one = WriteAll(SamplePackages(1), 1);
  // Asking for 8 ranges from one record gives a single range. `first` carries over because every
  // package file has the same header.
  EXPECT_EQ(SplitRecords(one, first, 8)->size(), 1u);
  EXPECT_TRUE(SplitRecords(testing::PackageHeader(1), first, 8)->empty());
  // Dropping the last byte leaves the last record's size running past the end.
  EXPECT_THAT(SplitRecords(std::string_view(bytes).substr(0, bytes.size() - 1), first, 4).error().message(),
              HasSubstr("runs past the end of the file"));
}

// Every block of `bytes` handed to a chain of blocks of `block_bytes`, the
// later blocks first, each on a thread of its own; the links in block order.
std::vector<RecordChain::Link> Chain(std::string_view bytes, std::int64_t first, std::int64_t block_bytes) {
  // Blocks are handed in reverse order on separate threads, so the chain must give the same links
  // whatever order Hand is called in.
  RecordChain chain(first, static_cast<std::int64_t>(bytes.size()), block_bytes);
  std::vector<RecordChain::Link> links(static_cast<std::size_t>(chain.Blocks()));
  {
    // The jthreads join when this scope ends, so every link is written before links is returned.
    std::vector<std::jthread> threads;
    for (std::int64_t block = chain.Blocks() - 1; block >= 0; --block) {
      threads.emplace_back([&, block] {
        // The bytes to copy come from the chain's span for the block, not from block_bytes.
        const RecordChain::Span span = chain.CopyOf(block);
        // Each thread writes only its own element of links, so no lock is needed.
        links[static_cast<std::size_t>(block)] = chain.Hand(
            block, bytes.substr(static_cast<std::size_t>(span.begin), static_cast<std::size_t>(span.size)));
      });
    }
  }
  return links;
}

// The links' records as one run per link that has any, and the first damage.
std::pair<std::vector<RecordRange>, core::Status> Runs(const std::vector<RecordChain::Link>& links) {
  std::vector<RecordRange> runs;
  for (const RecordChain::Link& link : links) {
    if (link.records.records > 0) runs.push_back(link.records);
    // Stops at the first damaged link, after keeping that link's whole records.
    if (!link.damage) return {runs, link.damage};
  }
  return {runs, {}};
}

TEST(RecordChain, GivesEachBlockTheRecordsStartingInItAndReportsDamageAfterThem) {
  const std::string bytes = WriteAll(SamplePackages(5), 1);
  const auto size = static_cast<std::int64_t>(bytes.size());
  const std::int64_t first = ReadHeader(bytes)->first_record;
  const auto records = *SplitRecords(bytes, first, 5);
  ASSERT_EQ(records.size(), 5u);
  // The expected range that covers records from through to, with their count.
  const auto run = [&](std::size_t from, std::size_t to) {
    return RecordRange{records[from].begin, records[to].end, static_cast<std::int64_t>(to - from + 1)};
  };

  // Whatever the block size, the blocks follow one another, each with the
  // records that start in it, and together they hold every record once.
  for (const std::int64_t block_bytes : std::initializer_list<std::int64_t>{7, 40, 100, 1000, size}) {
    SCOPED_TRACE(block_bytes);
    const auto links = Chain(bytes, first, block_bytes);
    // The block count is the record area rounded up to whole blocks: for example, 300 bytes at 40
    // per block gives 8.
    ASSERT_EQ(static_cast<std::int64_t>(links.size()), (size - first + block_bytes - 1) / block_bytes);
    std::int64_t next = first, count = 0;
    for (std::size_t block = 0; block < links.size(); ++block) {
      const RecordRange& got = links[block].records;
      EXPECT_OK(links[block].damage);
      EXPECT_EQ(got.begin, next);
      const std::int64_t block_begin = first + static_cast<std::int64_t>(block) * block_bytes;
      for (const RecordRange& record : records) {
        // A record belongs to the block where it begins even if it runs into later blocks; a block
        // where no record begins still gets an empty range that keeps the chain contiguous.
        const bool starts_here = record.begin >= block_begin && record.begin < block_begin + block_bytes;
        EXPECT_EQ(starts_here, record.begin >= got.begin && record.begin < got.end) << record.begin;
      }
      next = got.end;
      count += got.records;
    }
    EXPECT_EQ(next, size);
    EXPECT_EQ(count, 5);
  }
  EXPECT_EQ(Runs(Chain(bytes, first, size)).first, (std::vector<RecordRange>{run(0, 4)}));

  // A file cut short: the whole records before the damaged one come first, in
  // the damaged block too.
  const auto [cut_runs, cut_err] =
      Runs(Chain(std::string_view(bytes).substr(0, bytes.size() - 1), first, size));
  // Without its last byte, record 4 is damaged and records 0 to 3 come back as one run.
  EXPECT_EQ(cut_runs, (std::vector<RecordRange>{run(0, 3)}));
  EXPECT_THAT(cut_err, IsError(UnexpectedEndOfFile()));
  EXPECT_THAT(cut_err, IsErrorWith(HasSubstr("runs past the end of the file")));

  std::string small = bytes;
  // Record 1's size field is set to 3, smaller than the field itself.
  small.replace(static_cast<std::size_t>(records[1].begin), 4, std::string("\x03\0\0\0", 4));
  for (const std::int64_t block_bytes : std::initializer_list<std::int64_t>{7, 40, size}) {
    const auto links = Chain(small, first, block_bytes);
    const auto [small_runs, small_err] = Runs(links);
    // Only record 0 survives, and the damage reaches the last link whatever the block size.
    EXPECT_EQ(small_runs, (std::vector<RecordRange>{run(0, 0)})) << block_bytes;
    EXPECT_THAT(small_err, IsErrorWith(HasSubstr("size 3 is smaller than its size field")));
    EXPECT_THAT(links.back().damage, IsErrorWith(HasSubstr("size 3 is smaller"))) << "every later block too";
  }

  // A block that could not be copied damages itself and those after it.
  RecordChain unread(first, size, size);
  // The block is handed an error instead of bytes.
  const RecordChain::Link failed = unread.Hand(0, std::unexpected(core::Error("read failed")));
  EXPECT_EQ(failed.records, (RecordRange{first, first, 0}));
  EXPECT_THAT(failed.damage, IsErrorWith("read failed"));

  // An empty record area has no blocks.
  EXPECT_EQ(RecordChain(first, first, 64).Blocks(), 0);
}

// Decodes `bytes`, written to a file, on `threads` threads: the records by
// name, and the result.
std::pair<std::vector<Package>, core::Status> DecodeOnThreads(const std::string& bytes, int threads) {
  // The process id in the name keeps test processes running at the same time from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / fmt::format("rsf-decode-test-{}.rsf", ::getpid());
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  auto file = MappedFile::Open(path);
  std::filesystem::remove(path);  // the mapping and the open file stay
  auto header = ReadHeader(file->bytes());
  auto decoder = RecordDecoder<Package>::Compile(header->index, header->version);
  // The callback runs on several threads, so appends are serialized.
  std::mutex mu;
  std::vector<Package> records;
  core::Status status =
      DecodeParallel(*decoder, *file, header->first_record, threads, [&](int thread, Package& record) {
        EXPECT_LT(thread, threads);
        std::lock_guard lock(mu);
        records.push_back(record);
        return core::Status();
      });
  // Parallel delivery order is not file order; sorting by name restores it because the names are
  // pkg0 to pkg8, or zero-padded as pkg00 to pkg23.
  std::ranges::sort(records, {}, &Package::Name);
  return {records, std::move(status)};
}

TEST(DecodeParallel, MatchesSequentialDecodingAndReportsTheFirstFailureInFileOrder) {
  const std::vector<Package> packages = SamplePackages(9);
  std::string bytes = WriteAll(packages, 2);
  for (const int threads : {1, 3}) {
    auto [records, status] = DecodeOnThreads(bytes, threads);
    EXPECT_OK(status);
    EXPECT_EQ(records, packages) << threads << " threads";
  }

  // The fourth record's name runs past it and the seventh's size is too small:
  // the fourth one is reported after the records before it; on one thread
  // nothing after it is decoded.
  const auto records = *SplitRecords(bytes, ReadHeader(bytes)->first_record, 9);
  // Overwrites the name length of record 3, 4 bytes into the record, so the name runs past its
  // record.
  bytes.replace(static_cast<std::size_t>(records[3].begin) + 4, 4, "\xFF\xFF\x00\x00");
  bytes.replace(static_cast<std::size_t>(records[6].begin), 4, "\x02\x00\x00\x00");
  for (const int threads : {1, 3}) {
    auto [decoded, status] = DecodeOnThreads(bytes, threads);
    // The error must name record 3's offset even when, on 3 threads, another thread reaches record
    // 6's damage first.
    EXPECT_THAT(status, IsErrorWith(HasSubstr(fmt::format("record at offset {}", records[3].begin))));
    ASSERT_GE(decoded.size(), 3u) << threads << " threads";
    EXPECT_EQ(std::vector(decoded.begin(), decoded.begin() + 3),
              std::vector(packages.begin(), packages.begin() + 3));
    EXPECT_TRUE(std::ranges::none_of(decoded, [](const Package& p) { return p.Name == "pkg3"; }));
    // One thread stops at the failure, giving exactly 3 records; with more threads, records after
    // it may already have been delivered.
    if (threads == 1) {
      EXPECT_EQ(decoded.size(), 3u);
    }
  }
}

// Records whose lists change length from one record to the next, with strings
// that grow and shrink: decoding into one record, whose lists and strings lend
// their storage to the next record, must give every record exactly as written.
TEST(RecordDecoder, ReusedStorageCarriesNothingOverBetweenRecords) {
  std::vector<Package> packages;
  for (int i = 0; i < 24; ++i) {
    Package p{fmt::format("pkg{:02}", i), {}};
    // Every record's texts use their own letter, so a byte left over from an earlier record would
    // show up as a mismatch.
    const char letter = static_cast<char>('a' + i);  // every record's texts its own
    // The snapshot count (i*7)%5 varies from record to record: 0, 2, 4, 1, 3 for i = 0 to 4.
    for (int s = 0; s < (i * 7) % 5; ++s) {
      testing::PackageSnapshot& snapshot = p.Snapshots.emplace_back();
      snapshot.Snapshot = fmt::format("202401{:02}", 28 - s);
      for (int f = 0; f < (i + s) % 4; ++f) {
        testing::PackageFile file = testing::SampleFile(std::string(1 + (i * 5 + f) % 19, letter));
        // File data lengths cycle through 0 to 39 and name lengths through 1 to 19, so strings
        // grow and shrink from record to record.
        file.Data = std::string((i * 13 + f) % 40, letter);
        // The summary is either empty or 30 bytes.
        file.Summary.resize((i + f) % 3 == 0 ? 0 : 30);
        snapshot.Files.push_back(std::move(file));
      }
      // Archived counts vary from 0 to 11.
      for (int a = 0; a < (i * 3 + s) % 12; ++a) {
        snapshot.Archived.push_back({std::string(1 + (a + i) % 17, letter), i * 100 + a, -a});
      }
      snapshot.Deleted = snapshot.Files.empty();
    }
    packages.push_back(std::move(p));
  }
  for (const int version : {1, 2}) {
    const std::string bytes = WriteAll(packages, version);
    auto [decoded, status] = DecodeAll<Package>(bytes);
    EXPECT_OK(status);
    EXPECT_EQ(decoded, packages) << "sequentially, version " << version;
    for (const int threads : {1, 3}) {
      auto [parallel, parallel_status] = DecodeOnThreads(bytes, threads);
      EXPECT_OK(parallel_status);
      EXPECT_EQ(parallel, packages) << threads << " threads, version " << version;
    }
  }
}

}  // namespace
}  // namespace rsfformat
