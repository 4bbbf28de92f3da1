#include <dirent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/testing/matchers.hpp"
#include "internal/test_reader.hpp"
#include "repository-snapshot-format/decode.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/synth/synth.hpp"

namespace rsf {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using rsftypes::FullPackageRecord;
using rsftypes::FullPackageRecordWithRepo;
using testing::Deleted;
using testing::Drain;
using testing::Element;
using ::testing::ElementsAre;
using testing::File;
using ::testing::IsEmpty;
using testing::Named;
using testing::OpenCran;
using testing::Write;

std::string Generated(synth::Shape shape, std::int64_t packages, std::int64_t snapshots, std::uint64_t seed,
                      std::int64_t version) {
  rsfformat::StringSink sink;
  EXPECT_OK(synth::Generate({shape, packages, snapshots, seed, version}, sink));
  return sink.bytes();
}

template <class Record>
std::vector<Record> Decoded(const std::string& bytes) {
  auto header = rsfformat::ReadHeader(bytes);
  auto decoder = rsfformat::RecordDecoder<Record>::Compile(header->index, header->version);
  std::vector<Record> records;
  EXPECT_OK(rsfformat::DecodeRange(*decoder, bytes,
                                   {header->first_record, static_cast<std::int64_t>(bytes.size()), 0},
                                   [&](Record& record) {
                                     records.push_back(record);
                                     return core::Status();
                                   }));
  return records;
}

// What the all-snapshot streams must deliver for records decoded by the
// generic decoder: every element, deleted ones as deleted records.
template <class Record>
std::vector<WithSnapshot> Expected(const std::vector<Record>& records, bool with_archived) {
  std::vector<WithSnapshot> expected;
  for (const Record& record : records) {
    for (const auto& element : record.Snapshots) {
      WithSnapshot& value = expected.emplace_back();
      value.Snapshot = element.Snapshot;
      RPackageView& view = value.Package;
      view.Name = record.Name;
      if constexpr (std::is_same_v<Record, FullPackageRecordWithRepo>) view.BiocRepo = record.Repo;
      view.BiocVersion = "3.19";
      view.SourceId = 4;
      view.Deleted = element.Deleted;
      if (element.Deleted) continue;
      if (!element.Files.empty()) view.JsonKey = element.Snapshot;
      for (const auto& f : element.Files) {
        view.Files.push_back({f.Summary, f.Version, f.Sha256SumOriginal, f.Sha256SumRewritten, f.RDep, f.Path,
                              f.FieldSetHash, f.FieldSetData});
      }
      if (!with_archived) continue;
      for (const auto& a : element.Archived) view.ArchivedVersionsRSF.push_back({a.Size, a.MTime, a.Version});
    }
  }
  return expected;
}

// Checks a parallel stream's values against `expected`, holding those of the
// record the stream is at and checking them all again at every delivery: they
// must stay valid that long, while the threads decode further ranges.
void ExpectValuesValidWhileAtTheirRecord(Stream<WithSnapshot>& stream,
                                         const std::vector<WithSnapshot>& expected) {
  std::vector<WithSnapshot> held;
  std::size_t delivered = 0;
  while (auto value = stream.Next()) {
    ASSERT_LT(delivered, expected.size());
    if (delivered > 0 && expected[delivered].Package.Name != expected[delivered - 1].Package.Name)
      held.clear();
    held.push_back(std::move(*value));
    ++delivered;
    for (std::size_t i = 0; i < held.size(); ++i) {
      ASSERT_EQ(held[i], expected[delivered - held.size() + i]) << "value " << delivered - held.size() + i;
    }
  }
  EXPECT_EQ(delivered, expected.size());
}

// Each value as text, taken as it is delivered.
std::vector<std::string> Printed(Stream<WithSnapshot>& stream) {
  std::vector<std::string> printed;
  while (auto value = stream.Next()) printed.push_back(::testing::PrintToString(*value));
  return printed;
}

template <class Record>
void CheckAllSnapshotStreams(synth::Shape shape) {
  for (const std::int64_t version : {1, 2}) {
    for (const auto& [packages, snapshots] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{40, 25}}) {
      const std::string bytes = Generated(shape, packages, snapshots, 11, version);
      const std::vector<Record> records = Decoded<Record>(bytes);
      const testing::Options options{.hasRepo = shape == synth::Shape::kBioconductor, .variant = "3.19"};
      for (const bool with_archived : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "version " << version << ", " << packages << " packages, archived "
                                          << with_archived);
        const auto expected = Expected(records, with_archived);
        auto reader = OpenCran(bytes, options);
        auto sequential =
            with_archived ? reader->PackagesAllSnapshotsWithArchived(4) : reader->PackagesAllSnapshots(4);
        EXPECT_EQ(Drain(sequential), expected);
        EXPECT_OK(sequential.Err());
        for (const int threads : {1, 2, 3, 8}) {
          auto parallel_reader = OpenCran(bytes, options);
          auto parallel = with_archived
                              ? parallel_reader->PackagesAllSnapshotsParallelWithArchived(4, threads)
                              : parallel_reader->PackagesAllSnapshotsParallel(4, threads);
          SCOPED_TRACE(::testing::Message() << threads << " threads");
          ExpectValuesValidWhileAtTheirRecord(parallel, expected);
          EXPECT_OK(parallel.Err());
        }
      }
    }
  }
}

TEST(Streams, AllSnapshotStreamsDeliverEveryElementInFileOrder) {
  CheckAllSnapshotStreams<FullPackageRecord>(synth::Shape::kCran);
  CheckAllSnapshotStreams<FullPackageRecordWithRepo>(synth::Shape::kBioconductor);
}

// Elements whose fields stand in another order than the writer's, with a field
// the reader does not know among them: read by their plan, not by the fixed
// order of the common layout.
struct ShuffledFile {
  std::string Path, Fsd, Version, ShaRewritten, Summary, RDep, Fsh, ShaOriginal;
  std::int64_t Extra = 0;
  static constexpr auto RsfFields() {
    using F = ShuffledFile;
    return std::tuple{rsfformat::Field("path", &F::Path),
                      rsfformat::Field("fsd", &F::Fsd),
                      rsfformat::Field("extra", &F::Extra),
                      rsfformat::Field("version", &F::Version),
                      rsfformat::Field("sha_rewritten", &F::ShaRewritten).Fixed(64),
                      rsfformat::Field("s", &F::Summary),
                      rsfformat::Field("r_dep", &F::RDep),
                      rsfformat::Field("fsh", &F::Fsh).Fixed(32),
                      rsfformat::Field("sha_original", &F::ShaOriginal).Fixed(64)};
  }
};
struct ShuffledArchived {
  std::int64_t MTime = 0;
  std::string Version;
  std::int64_t Size = 0;
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("mtime", &ShuffledArchived::MTime),
                      rsfformat::Field("version", &ShuffledArchived::Version),
                      rsfformat::Field("size", &ShuffledArchived::Size)};
  }
};
struct ShuffledElement {
  std::string Snapshot;
  bool Deleted = false;
  std::vector<ShuffledFile> Files;
  std::vector<ShuffledArchived> Archived;
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("snapshot", &ShuffledElement::Snapshot).KeyOnly().Fixed(8),
                      rsfformat::Field("deleted", &ShuffledElement::Deleted),
                      rsfformat::Field("files", &ShuffledElement::Files),
                      rsfformat::Field("archived", &ShuffledElement::Archived)};
  }
};
struct ShuffledRecord {
  std::string Name;
  std::vector<ShuffledElement> Snapshots;
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("name", &ShuffledRecord::Name),
                      rsfformat::Field("snapshots", &ShuffledRecord::Snapshots).KeyedBy("snapshot")};
  }
};

TEST(Streams, ElementsOfAnotherLayoutAreReadByTheirFieldNames) {
  const std::string sha_a(64, 'a'), sha_b(64, 'b'), fsh(32, 'f');
  const ShuffledFile first{"src/x_1.tar.gz", "Package: x", "1", sha_b, "x is", "R (>= 4)", fsh, sha_a, 7};
  const ShuffledFile second{"src/x_2.tar.gz", "", "2", sha_a, "", "", fsh, sha_b, -3};
  const std::string file = Write(std::vector<ShuffledRecord>{
      {"x",
       {{"20240102", false, {first, second}, {{1700000000, "0.9", 12345}, {-1, "0.8", 0}}},
        {"20240101", true, {}, {}}}}});
  WithSnapshot files_at_2{RPackageView(), "20240102"};
  RPackageView& view = files_at_2.Package;
  view.Name = "x";
  view.SourceId = 4;
  view.JsonKey = "20240102";
  for (const ShuffledFile* f : {&first, &second}) {
    view.Files.push_back(
        {f->Summary, f->Version, f->ShaOriginal, f->ShaRewritten, f->RDep, f->Path, f->Fsh, f->Fsd});
  }
  view.ArchivedVersionsRSF = {{12345, 1700000000, "0.9"}, {0, -1, "0.8"}};
  WithSnapshot deleted_at_1{RPackageView(), "20240101"};
  deleted_at_1.Package.Name = "x";
  deleted_at_1.Package.SourceId = 4;
  deleted_at_1.Package.Deleted = true;

  auto reader = OpenCran(file);
  auto sequential = reader->PackagesAllSnapshotsWithArchived(4);
  EXPECT_THAT(Drain(sequential), ElementsAre(files_at_2, deleted_at_1));
  EXPECT_OK(sequential.Err());
  auto parallel_reader = OpenCran(file);
  auto parallel = parallel_reader->PackagesAllSnapshotsParallelWithArchived(4, 2);
  EXPECT_THAT(Drain(parallel), ElementsAre(files_at_2, deleted_at_1));
  EXPECT_OK(parallel.Err());
}

// One record with keys newest first, each element one file named by its key.
std::string PinFile() {
  return Write(std::vector<FullPackageRecord>{{"a",
                                               {Element("20240101", {File("20240101")}),
                                                Element("20230701", {File("20230701")}),
                                                Element("20230601", {File("20230601")}),
                                                Element("20230101", {File("20230101")})}}});
}

std::vector<std::string_view> Keys(const std::vector<WithSnapshot>& values) {
  std::vector<std::string_view> keys;
  for (const WithSnapshot& value : values) keys.push_back(value.Snapshot);
  return keys;
}

TEST(Streams, PinAndPublishDelayChooseTheSnapshots) {
  auto pinned = OpenCran(PinFile(), {.pin = "20230601"});
  auto all = pinned->PackagesAllSnapshots(1);
  EXPECT_THAT(Keys(Drain(all)), ElementsAre("20230601", "20230101"));
  auto pinned_again = OpenCran(PinFile(), {.pin = "20230601"});
  auto latest = pinned_again->Packages("latest", 1);
  const auto at_latest = Drain(latest);
  ASSERT_EQ(at_latest.size(), 1u);
  EXPECT_EQ(at_latest[0].Files.at(0).Version, "20230601");

  // Bound to 2023-07-31 with 30 days of delay: what was published by 2023-07-01.
  auto delayed = OpenCran(PinFile(), {.snapshot = "2023-07-31", .delay = std::chrono::hours(24 * 30)});
  auto published = delayed->PackagesAllSnapshots(1);
  EXPECT_THAT(Keys(Drain(published)), ElementsAre("20230701", "20230601", "20230101"));
  ASSERT_OK(delayed->ConfigurePublishDelayForTest("20230630", std::chrono::hours(24)));
  auto package = delayed->Package("latest", Named("a"), 1);
  EXPECT_THAT(testing::Versions(Drain(package).at(0)), ElementsAre("20230601"));

  auto pinned_parallel = OpenCran(PinFile(), {.pin = "20230601"});
  auto all_parallel = pinned_parallel->PackagesAllSnapshotsParallel(1, 2);
  EXPECT_THAT(Keys(Drain(all_parallel)), ElementsAre("20230601", "20230101"));
  auto delayed_parallel =
      OpenCran(PinFile(), {.snapshot = "2023-07-31", .delay = std::chrono::hours(24 * 30)});
  auto published_parallel = delayed_parallel->PackagesAllSnapshotsParallelWithArchived(1, 2);
  EXPECT_THAT(Keys(Drain(published_parallel)), ElementsAre("20230701", "20230601", "20230101"));
}

TEST(Streams, SnapshotArgumentsAreDatesOrLatest) {
  const std::string file = PinFile();
  for (const std::string_view snapshot : {"2023-07-15", "20230715"}) {
    auto reader = OpenCran(file);
    auto stream = reader->Packages(snapshot, 1);
    EXPECT_THAT(testing::Versions(Drain(stream).at(0)), ElementsAre("20230701")) << snapshot;
  }
  for (const std::string_view bad : {"2023/07/15", "LATEST", "20231301"}) {
    auto reader = OpenCran(file);
    auto stream = reader->Packages(bad, 1);
    EXPECT_EQ(stream.Next(), nullptr);
    EXPECT_THAT(stream.Err(), IsErrorWith(fmt::format("reader unable to parse '{}' as date", bad)));
  }
}

TEST(Streams, WholeFileStreamsStartWhereTheReaderStands) {
  auto reader = OpenCran(PinFile());
  auto first = reader->PackagesAllSnapshots(1);
  EXPECT_EQ(Drain(first).size(), 4u);
  auto second = reader->PackagesAll("latest", 1);
  EXPECT_THAT(Drain(second), IsEmpty());
  EXPECT_OK(second.Err());
  // A single-package stream seeks to its record.
  auto single = reader->PackageAllSnapshots(Named("a"), 1);
  EXPECT_EQ(Drain(single).size(), 4u);
  EXPECT_OK(single.Err());
}

// Names starting with a prefix; no exact name.
class Prefix final : public rsftypes::NameMatcher {
 public:
  explicit Prefix(std::string prefix) : prefix_(std::move(prefix)) {}
  bool Match(std::string_view name) const override { return name.starts_with(prefix_); }
  std::string String() const override { return ""; }

 private:
  std::string prefix_;
};

TEST(Streams, SinglePackageStreamsFindTheirRecordByName) {
  const std::string file = Write(std::vector<FullPackageRecord>{
      {"zoo", {Element("20240101", {File("1.0")})}},
      {"abc", {Element("20240201", {File("2.0")}), Deleted("20240101")}},
      {"abd", {Element("20240101", {File("3.0")})}},
  });
  auto reader = OpenCran(file);
  auto by_prefix = reader->PackageAllSnapshots(std::make_shared<Prefix>("ab"), 1);
  const auto abc = Drain(by_prefix);
  ASSERT_EQ(abc.size(), 2u) << "the first match in byte order";
  EXPECT_EQ(abc[0].Package.Name, "abc");
  EXPECT_TRUE(abc[1].Package.Deleted);

  auto missing = reader->Package("latest", Named("nope"), 1);
  EXPECT_THAT(Drain(missing), IsEmpty());
  EXPECT_OK(missing.Err());
  auto deleted = reader->Package("20240115", Named("abc"), 1);
  EXPECT_THAT(Drain(deleted), IsEmpty()) << "deleted at that snapshot";

  // A record indexed under a name it does not carry.
  auto settings = testing::OpenBytes(file, "name");
  ASSERT_OK(settings);
  const std::uint32_t zoo = settings->Index->at("zoo");
  settings->Index->insert_or_assign("other", zoo);
  CRANSnapshotReader misindexed;
  ASSERT_OK(misindexed.Init(*std::move(settings)));
  auto package = misindexed.Package("latest", Named("other"), 1);
  EXPECT_EQ(package.Next(), nullptr);
  EXPECT_THAT(package.Err(), IsErrorWith("expected package other but found zoo\n"));
  auto history = misindexed.PackageAllSnapshots(Named("other"), 1);
  EXPECT_EQ(history.Next(), nullptr);
  EXPECT_THAT(history.Err(), IsErrorWith("expected package other but found zoo"));

  // Lookups by name need the record index.
  auto unindexed_settings = testing::OpenBytes(file, "");
  CRANSnapshotReader unindexed;
  ASSERT_OK(unindexed.Init(*std::move(unindexed_settings)));
  auto unindexed_stream = unindexed.Package("latest", Named("abc"), 1);
  EXPECT_EQ(unindexed_stream.Next(), nullptr);
  EXPECT_THAT(unindexed_stream.Err(), IsErrorWith(::testing::HasSubstr("has no record index")));
}

// Three records; unless `intact`, the second one's name claims more bytes than
// its range holds.
std::string FileWithBadSecondRecord(bool intact = false) {
  rsfformat::StringSink sink;
  rsfformat::Writer<FullPackageRecord> writer(sink, 1);
  std::int64_t second = 0;
  for (const char* name : {"a", "b", "c"}) {
    if (*name == 'b') second = static_cast<std::int64_t>(sink.bytes().size());
    EXPECT_OK(writer.WriteObject({name, {Element("20240101", {File("1.0")}), Deleted("20231201")}}));
  }
  std::string bytes = sink.bytes();
  if (!intact) bytes.replace(static_cast<std::size_t>(second) + 4, 4, "\xFF\xFF\xFF\x7F");
  return bytes;
}

TEST(Streams, AFailingRangeEndsTheParallelStreamAfterTheRangesBeforeIt) {
  const std::string bytes = FileWithBadSecondRecord();
  auto sequential_reader = OpenCran(bytes, {.index = false});
  auto sequential = sequential_reader->PackagesAllSnapshots(1);
  const auto values = Printed(sequential);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_THAT(values[0], ::testing::StartsWith("20240101:{a "));
  EXPECT_THAT(values[1], ::testing::StartsWith("20231201:{a "));
  EXPECT_THAT(sequential.Err(), IsError(rsfformat::UnexpectedEndOfFile()));

  for (const int threads : {1, 3}) {
    auto parallel_reader = OpenCran(bytes, {.index = false});
    auto parallel = parallel_reader->PackagesAllSnapshotsParallel(1, threads);
    EXPECT_EQ(Printed(parallel), values) << threads << " threads: one record per range in so small a file";
    EXPECT_THAT(parallel.Err(), IsError(rsfformat::UnexpectedEndOfFile()));
    if (threads == 1) {
      // Nothing is cut after a failing range: against the intact file, the
      // failing record's and the third record's values are missing (4), and
      // so are the third record's scan and the decoding of the range it starts.
      auto intact_reader = OpenCran(FileWithBadSecondRecord(true), {.index = false});
      auto intact = intact_reader->PackagesAllSnapshotsParallel(1, threads);
      EXPECT_EQ(Printed(intact).size(), 6u);
      EXPECT_LE(parallel_reader->Progress() + 4 + 2, intact_reader->Progress());
    }
  }
}

// The parallel streams decode the records they can straight from their bytes
// and leave the others to the field reader. Every byte of a record but its size
// field, spoilt in turn: in a file of that one record, where the parallel
// stream's range is the sequential stream's rest of the file, both deliver the
// same values and end alike.
TEST(Streams, ASpoiltByteEndsTheParallelStreamAsTheSequentialOne) {
  const std::string intact = Generated(synth::Shape::kCran, 1, 3, 7, 2);
  const std::size_t first = static_cast<std::size_t>(rsfformat::ReadHeader(intact)->first_record);
  ASSERT_EQ(rsfformat::Reader::LoadU32(intact.data() + first), intact.size() - first) << "one record";
  int failed = 0;
  for (std::size_t at = first + 4; at < intact.size(); ++at) {
    const char spoilt = at % 2 == 0 ? '\xFF' : '\x00';  // lengths and counts made huge, or nothing
    if (intact[at] == spoilt) continue;
    std::string bytes = intact;
    bytes[at] = spoilt;
    for (const bool with_archived : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "byte " << at << " made " << int{spoilt} << ", archived " << with_archived);
      auto sequential_reader = OpenCran(bytes, {.index = false});
      auto sequential = with_archived ? sequential_reader->PackagesAllSnapshotsWithArchived(1)
                                      : sequential_reader->PackagesAllSnapshots(1);
      const std::vector<WithSnapshot> values = Drain(sequential);
      auto parallel_reader = OpenCran(bytes, {.index = false});
      auto parallel = with_archived ? parallel_reader->PackagesAllSnapshotsParallelWithArchived(1, 1)
                                    : parallel_reader->PackagesAllSnapshotsParallel(1, 1);
      ASSERT_EQ(Drain(parallel), values);
      ASSERT_EQ(parallel.Err().has_value(), sequential.Err().has_value());
      if (!sequential.Err()) {
        ASSERT_EQ(parallel.Err().error().message(), sequential.Err().error().message());
        ++failed;
      }
    }
  }
  EXPECT_GT(failed, 0) << "some damage must be found";
}

// The seed Bioconductor file with a record of 8 bytes, too short for any
// field, inserted before its second record and appended at its end.
std::string SeedWithShortRecords() {
  std::string bytes = testing::BiocSeed();
  const std::string short_record("\x08\0\0\0\0\0\0\0", 8);
  bytes.insert(1203, short_record);
  return bytes + short_record;
}

TEST(Streams, ARecordTooShortForItsFieldsFailsBothStreamsNamingTheFileAndOffset) {
  const std::string bytes = SeedWithShortRecords();
  const testing::Options options{.index = false, .hasRepo = true};
  for (const bool with_archived : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "archived " << with_archived);
    auto sequential_reader = OpenCran(bytes, options);
    auto sequential = with_archived ? sequential_reader->PackagesAllSnapshotsWithArchived(1)
                                    : sequential_reader->PackagesAllSnapshots(1);
    const std::vector<WithSnapshot> values = Drain(sequential);
    ASSERT_FALSE(values.empty());
    for (const WithSnapshot& value : values) {
      EXPECT_EQ(value.Package.Name, "pkg0000000") << "the first record's";
    }
    EXPECT_THAT(sequential.Err(),
                IsErrorWith(::testing::EndsWith(".rsf: record at offset 1203: unexpected end of "
                                                "the record at offset 1211: 4 bytes needed, 0 left")));
    for (const int threads : {1, 3}) {
      auto parallel_reader = OpenCran(bytes, options);
      auto parallel = with_archived ? parallel_reader->PackagesAllSnapshotsParallelWithArchived(1, threads)
                                    : parallel_reader->PackagesAllSnapshotsParallel(1, threads);
      EXPECT_EQ(Drain(parallel), values) << threads << " threads";
      ASSERT_FALSE(parallel.Err().has_value());
      EXPECT_EQ(parallel.Err().error().message(), sequential.Err().error().message());
    }
  }
}

// The threads of this process.
int Threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// The threads of this process once `expected` are left, or after a few seconds.
// A joined thread is counted until the kernel has reaped it, a moment after
// the join returned.
int ThreadsSettledAt(int expected) {
  for (int tries = 0; tries < 5000 && Threads() != expected; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Threads();
}

TEST(Streams, ClosingOrStoppingAtAnyValueLeavesNothingRunning) {
  const std::string bytes = Generated(synth::Shape::kCran, 12, 5, 3, 1);
  const auto total = static_cast<std::ptrdiff_t>(Expected(Decoded<FullPackageRecord>(bytes), false).size());
  const int threads_before = Threads();
  for (const bool parallel : {false, true}) {
    const auto open = [&](CRANSnapshotReader& reader) {
      return parallel ? reader.PackagesAllSnapshotsParallel(1, 4) : reader.PackagesAllSnapshots(1);
    };
    for (std::ptrdiff_t taken = 0; taken <= total; ++taken) {
      SCOPED_TRACE(::testing::Message() << (parallel ? "parallel" : "sequential") << ", after " << taken);
      {  // closed, the consumer reads on
        auto reader = OpenCran(bytes);
        auto stream = open(*reader);
        for (std::ptrdiff_t i = 0; i < taken; ++i) ASSERT_NE(stream.Next(), nullptr);
        ASSERT_OK(reader->Close());
        EXPECT_EQ(stream.Next(), nullptr);
        if (taken < total) {
          EXPECT_THAT(stream.Err(), IsError(ReaderReaped()));
        } else {
          EXPECT_OK(stream.Err()) << "nothing was left to deliver";
        }
      }
      {  // the consumer stops, or throws
        auto reader = OpenCran(bytes);
        try {
          auto stream = open(*reader);
          for (std::ptrdiff_t i = 0; i < taken; ++i) ASSERT_NE(stream.Next(), nullptr);
          throw std::runtime_error("consumer gave up");
        } catch (const std::runtime_error&) {
        }
      }
      EXPECT_EQ(ThreadsSettledAt(threads_before), threads_before);
    }
  }
}

}  // namespace
}  // namespace rsf
