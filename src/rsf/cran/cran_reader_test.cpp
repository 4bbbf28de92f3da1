/*
 * Tests CRANSnapshotReader on files built by the Write and OpenCran helpers. It covers starting
 * CRAN and Bioconductor records in both format versions, naming a damaged record by file and
 * offset in every way of reading, closing and reaping, refusing publish delays, delivering
 * deleted, empty and archived elements, version constraints, and checks of field types. Most tests
 * open a fresh reader for each read, since one reader's streams and lookups share a position.
 * Streams are drained first and Err() checked after, because a null Next() alone does not tell an
 * end from a failure.
 */
#include "rsf/cran/cran_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/test_reader.hpp"
#include "slog/testing/capture.hpp"

namespace rsf {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using rsftypes::FullPackageRecord;
using rsftypes::FullPackageRecordWithRepo;
using testing::Deleted;
using testing::Drain;
using testing::Element;
using testing::File;
using testing::Named;
using testing::OpenCran;
using testing::Versions;
using testing::Write;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(CRANSnapshotReader, StartsRecordsOfBothKindsInBothVersions) {
  // Every expectation below must hold in both format versions the writer produces.
  for (const int version : {1, 2}) {
    const std::string bioc = Write(
        std::vector<FullPackageRecordWithRepo>{
            {"limma", "bioc", {Element("20240102", {File("3.58.0"), File("3.58.0", "bin/limma.tgz")}),
                               Deleted("20231201")}}},
        version);
    auto reader = OpenCran(bioc, {.hasRepo = true, .variant = "3.18"});
    rsfformat::Reader& fields = reader->Reader();
    // The position after the header is taken before RecordStart, so the record's Size can be
    // checked as the whole rest of the file.
    const std::int64_t header = fields.Pos();
    auto record = reader->RecordStart(fields);
    ASSERT_OK(record);
    EXPECT_EQ(record->Name, "limma");
    EXPECT_EQ(record->Repo, "bioc");
    EXPECT_EQ(record->SnapshotCount, 2);
    EXPECT_EQ(record->Size, static_cast<std::int64_t>(bioc.size()) - header) << "the only record";
    ASSERT_OK(fields.Discard(2 * (8 + 4), reader->Buffer()));
    auto head = reader->SnapshotData(fields);
    ASSERT_OK(head);
    EXPECT_FALSE(head->Deleted);
    EXPECT_EQ(head->FileCount, 2);
    // One unit of work: RecordStart counts a record started, while Discard and SnapshotData add
    // nothing.
    EXPECT_EQ(reader->Progress(), 1u);

    // A reader that expects a repository on a CRAN file finds no such field.
    auto misread = OpenCran(Write(std::vector<FullPackageRecord>{{"a", {}}}, version), {.hasRepo = true});
    EXPECT_THAT(misread->RecordStart(misread->Reader()),
                IsErrorWith(::testing::EndsWith(".rsf: field not found in the index: repo")));
  }
}

// The seed file damaged at one record, and how every way of reading it names
// the damage: "<file>: record at offset <offset>: <what>".
struct Damaged {
  // The whole file, the seed with its damage.
  std::string bytes;
  // The offset of the damaged record, as the error message names it.
  std::int64_t offset;
  // The text the error must carry after the offset.
  std::string what;
  bool in_name = true;  // the damage lies within the record's size and name, all the record index reads
};

// Five damaged copies of the Bioconductor seed. Three append bytes or drop the last one, and two
// change the record at 1203 in place.
std::vector<Damaged> DamagedSeeds() {
  const std::string seed = testing::BiocSeed();
  std::string name_cut = seed;
  name_cut.replace(1203, 4, std::string("\x0d\0\0\0", 4));  // its size field, then 9 of its name's 14 bytes
  std::string short_record = seed;
  short_record.insert(1203, std::string("\x08\0\0\0\0\0\0\0", 8));  // an empty name and nothing else
  // The first two leave a partial record after the last one. Dropping the final byte makes the
  // record at 1203 need 939 bytes where 938 remain. short_record damages only what follows the
  // name, so its in_name is false.
  return {
      {seed + std::string("\x08\0", 2), 2142, "its size field runs past the end of the file"},
      {seed + std::string("\x03\0\0\0", 4), 2142, "size 3 is smaller than its size field"},
      {seed.substr(0, seed.size() - 1), 1203, "size 939 runs past the end of the file (938 bytes left)"},
      {short_record, 1203, "unexpected end of the record at offset 1211: 4 bytes needed, 0 left", false},
      {name_cut, 1203, "unexpected end of the record at offset 1211: 10 bytes needed, 5 left"},
  };
}

// A reader of `bytes` whose record index names the record at `offset` pkg0000001.
std::unique_ptr<CRANSnapshotReader> IndexedAt(const std::string& bytes, std::int64_t offset) {
  auto settings = testing::OpenBytes(bytes, "");
  EXPECT_OK(settings);
  // A one-entry index points the name straight at the damaged record, so lookups seek to it rather
  // than walk to it.
  settings->Index = RecordIndex{{"pkg0000001", static_cast<std::uint32_t>(offset)}};
  // The seed is a Bioconductor file, so the reader must expect the repo field.
  settings->hasRepo = true;
  auto reader = std::make_unique<CRANSnapshotReader>();
  EXPECT_OK(reader->Init(*std::move(settings)));
  return reader;
}

// How a way of reading ended: a stream's end, or a result's.
template <class T>
core::Status Verdict(Stream<T> stream) {
  // Draining reaches the damaged record, and only then does Err() report it.
  Drain(stream);
  return stream.Err();
}
template <class T>
core::Status Verdict(const core::Result<T>& result) {
  // A failed result becomes a failed status; a value is dropped, since only the ending matters.
  if (!result) return std::unexpected(result.error());
  return {};
}

TEST(CRANSnapshotReader, EveryWayOfReadingFailsAtADamagedRecordNamingTheFileAndOffset) {
  // Opened without an index, so each stream reaches the damage by walking the file; the lookups
  // below use IndexedAt instead.
  const auto open = [](const Damaged& d) { return OpenCran(d.bytes, {.index = false, .hasRepo = true}); };
  const std::pair<std::string_view, std::function<core::Status(const Damaged&)>> ways[] = {
      {"all snapshots",
       [&](const Damaged& d) { return Verdict(open(d)->PackagesAllSnapshotsWithArchived(1)); }},
      {"all snapshots in parallel",
       [&](const Damaged& d) { return Verdict(open(d)->PackagesAllSnapshotsParallelWithArchived(1, 2)); }},
      {"at a snapshot",
       [&](const Damaged& d) { return Verdict(open(d)->PackagesWithArchivedVersions("latest", 1)); }},
      {"snapshot names", [&](const Damaged& d) { return Verdict(open(d)->SnapshotNames()); }},
      {"snapshots", [&](const Damaged& d) { return Verdict(open(d)->Snapshots()); }},
      {"snapshot packages", [&](const Damaged& d) { return Verdict(open(d)->SnapshotPackages("20200115")); }},
      {"record index", [](const Damaged& d) { return Verdict(testing::OpenBytes(d.bytes, "name")); }},
      {"one package",
       [](const Damaged& d) {
         return Verdict(IndexedAt(d.bytes, d.offset)->PackageAllSnapshots(Named("pkg0000001"), 1));
       }},
      {"one package at a snapshot",
       [](const Damaged& d) {
         return Verdict(IndexedAt(d.bytes, d.offset)->Package("latest", Named("pkg0000001"), 1));
       }},
      {"lookup",
       [](const Damaged& d) {
         return Verdict(IndexedAt(d.bytes, d.offset)->SnapshotsForPackageVersion("pkg0000001", "0.1-0"));
       }},
  };
  for (const Damaged& damaged : DamagedSeeds()) {
    for (const auto& [way, read] : ways) {
      // Building the record index reads only a record's size and name, so damage past them never
      // shows there.
      if (way == "record index" && !damaged.in_name) continue;
      SCOPED_TRACE(::testing::Message() << way << ", " << damaged.what);
      // The expected text is a substring because the message starts with the file's path.
      EXPECT_THAT(
          read(damaged),
          IsErrorWith(HasSubstr(fmt::format(".rsf: record at offset {}: {}", damaged.offset, damaged.what))));
    }
  }
}

TEST(CRANSnapshotReader, ClosesOnceAndGivesUpWhenReaped) {
  // Close on a reader that Init never set up succeeds.
  CRANSnapshotReader never_set_up;
  EXPECT_OK(never_set_up.Close());

  const std::string file = Write(std::vector<FullPackageRecord>{{"a", {Element("20240101", {File("1.0")})}}});
  auto reader = OpenCran(file);
  // The token is taken before Close, and it still reports the stop afterwards.
  const std::stop_token done = reader->Done();
  EXPECT_OK(reader->Close());
  EXPECT_TRUE(done.stop_requested());
  EXPECT_OK(reader->Close()) << "a second Close does nothing";

  auto reaped = OpenCran(file);
  // Reaping before any read makes both a direct RecordStart and a stream's first Next fail with
  // ReaderReaped().
  reaped->MarkReaped();
  EXPECT_THAT(reaped->RecordStart(reaped->Reader()), IsError(ReaderReaped()));
  auto stream = reaped->PackagesAllSnapshots(1);
  EXPECT_EQ(stream.Next(), nullptr);
  EXPECT_THAT(stream.Err(), IsError(ReaderReaped()));
}

TEST(CRANSnapshotReader, RefusesPublishDelaysThatWouldRefuseEveryKey) {
  const std::string file = Write(std::vector<FullPackageRecord>{{"a", {}}});
  // Two refused settings: "latest" with a 24-hour delay, and a dated snapshot with a negative
  // delay.
  for (const auto& [snapshot, delay] : {std::pair{std::string("latest"), std::chrono::nanoseconds(std::chrono::hours(24))},
                                        std::pair{std::string("20240101"), std::chrono::nanoseconds(-1)}}) {
    auto settings = SnapshotReaderSettings{};
    settings.snapshot = snapshot;
    settings.delay = delay;
    CRANSnapshotReader reader;
    EXPECT_FALSE(reader.Init(std::move(settings)).has_value()) << snapshot;
  }
  auto reader = OpenCran(file);
  // The same refusal holds when the delay is set on a reader that is already open.
  EXPECT_THAT(reader->ConfigurePublishDelayForTest("latest", std::chrono::hours(1)),
              IsErrorWith(HasSubstr("needs the date of the snapshot")));
}

// The newest element of `a` at each snapshot that the streams ask for, by what
// the older elements hold.
std::string SendFile() {
  // Ten elements in all, delivered in file order: empty-then-two at 0 and 1, empty-then-deleted at
  // 2 to 4, empty-oldest at 5, deleted-newest at 6 and 7, and current at 8 and 9.
  return Write(std::vector<FullPackageRecord>{
      {"empty-then-two", {Element("20240301", {}), Element("20240201", {File("1.1"), File("1.1", "bin/x.tgz")})}},
      {"empty-then-deleted", {Element("20240301", {}), Deleted("20240201"), Element("20240101", {File("1.0")})}},
      {"empty-oldest", {Element("20240301", {})}},
      {"deleted-newest", {Deleted("20240301"), Element("20240201", {File("0.9")})}},
      {"current", {Element("20240301", {File("2.0")}, {{"1.0", 10, 20}}), Element("20240201", {File("1.0")})}},
  });
}

TEST(CRANSnapshotReader, SendsDeletedElementsAsDeletedRecords) {
  auto reader = OpenCran(SendFile(), {.variant = "v"});
  // Source id 9 must come through on every value as SourceId.
  auto stream = reader->PackagesAllSnapshotsWithArchived(9);
  const auto values = Drain(stream);
  ASSERT_OK(stream.Err());
  ASSERT_EQ(values.size(), 10u);
  const WithSnapshot& deleted = values[6];
  EXPECT_EQ(deleted.Snapshot, "20240301");
  EXPECT_EQ(deleted.Package.Name, "deleted-newest");
  EXPECT_TRUE(deleted.Package.Deleted);
  EXPECT_THAT(deleted.Package.Files, IsEmpty());
  EXPECT_EQ(deleted.Package.JsonPath(), "");
  // The reader's variant "v" comes through as BiocVersion, even on a deleted record.
  EXPECT_EQ(deleted.Package.BiocVersion, "v");
  EXPECT_EQ(deleted.Package.SourceId, 9u);
  // A present element without files has no details document either.
  EXPECT_EQ(values[0].Package.JsonPath(), "");
  EXPECT_FALSE(values[0].Package.Deleted);
  const RPackageView& current = values[8].Package;
  EXPECT_EQ(current.JsonPath(), "current_20240301.json");
  EXPECT_THAT(current.ArchivedVersionsRSF, ElementsAre(ArchivedView{10, 20, "1.0"}));
}

// Reading at 20240301: with look_for_archived (PackagesAll), a newest element without files takes
// the files of the next older element and is marked archived. An older element that is deleted
// means nothing is delivered. With no older element at all, the package is delivered with no
// files.
TEST(CRANSnapshotReader, LooksForArchivedFilesInOlderElements) {
  const struct {
    std::string name;
    bool look_for_archived;
    std::optional<std::vector<std::string>> versions;  // none: nothing delivered
    bool archived;
  } cases[] = {
      {"empty-then-two", true, {{"1.1", "1.1"}}, true},
      {"empty-then-deleted", true, std::nullopt, false},
      {"empty-oldest", true, {{}}, true},
      {"deleted-newest", true, std::nullopt, false},
      {"current", true, {{"2.0"}}, false},
      {"empty-then-two", false, std::nullopt, false},
      {"current", false, {{"2.0"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.look_for_archived ? " looking for archived files" : ""));
    auto reader = OpenCran(SendFile());
    // The two spellings of the date pick the same element, as both JSON paths end in _20240301.
    auto stream = c.look_for_archived ? reader->PackagesAll("2024-03-01", 1) : reader->Packages("20240301", 1);
    std::optional<RPackageView> found;
    for (auto& value : Drain(stream)) {
      // Only the value with this case's name is kept from the drained stream.
      if (value.Name == c.name) found = std::move(value);
    }
    ASSERT_OK(stream.Err());
    ASSERT_EQ(found.has_value(), c.versions.has_value());
    if (!found) continue;
    EXPECT_EQ(Versions(*found), *c.versions);
    // Package-level Archived must match the per-file flag checked below.
    EXPECT_EQ(found->Archived, c.archived);
    EXPECT_EQ(found->JsonPath(), c.name + "_20240301.json") << "the matched key, not the older one";
    EXPECT_EQ(found->ToRecord().Files.size(), c.versions->size());
    for (const auto& file : found->ToRecord().Files) {
      EXPECT_EQ(file.Archived, c.archived);
      EXPECT_EQ(file.Name, c.name);
    }
  }
}

// a's newest element has no files, so its files come from the older one. Its archived versions are
// the newest element's two, not the older element's one.
TEST(CRANSnapshotReader, ArchivedVersionsComeFromTheMatchedElement) {
  const std::string file = Write(std::vector<FullPackageRecord>{
      {"a", {Element("20240301", {}, {{"1.0", 1, 2}, {"1.1", 3, 4}}), Element("20240201", {File("1.1")}, {{"1.0", 1, 2}})}},
      {"b", {Element("20240301", {File("2.0")}, {{"1.9", 5, 6}})}},
  });
  auto reader = OpenCran(file);
  // "latest" matches each package's newest element.
  auto stream = reader->PackagesWithArchivedVersions("latest", 1);
  const auto values = Drain(stream);
  ASSERT_OK(stream.Err());
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(Versions(values[0]), std::vector<std::string>{"1.1"});
  EXPECT_TRUE(values[0].Archived);
  EXPECT_THAT(values[0].ArchivedVersionsRSF, ElementsAre(ArchivedView{1, 2, "1.0"}, ArchivedView{3, 4, "1.1"}));
  EXPECT_THAT(values[1].ArchivedVersionsRSF, ElementsAre(ArchivedView{5, 6, "1.9"}));
}

TEST(CRANSnapshotReader, KeepsTheFilesThatMeetAVersionConstraint) {
  // At 2024-03-15 the matched element is 20240301, so 1.5 is never seen.
  const std::string file = Write(std::vector<FullPackageRecord>{
      {"a",
       {Element("20240401", {File("1.5")}), Element("20240301", {File("1.3")}), Deleted("20240215"),
        Element("20240201", {File("1.1")}), Element("20240101", {File("1.2-4")})}},
  });
  auto reader = OpenCran(file);
  // ">= 1.2" keeps 1.3 and 1.2-4 and drops 1.1. The deleted element between them does not stop the
  // older files being read.
  auto stream = reader->PackageWithVersionConstraint("2024-03-15", Named("a"), ">= 1.2", 1);
  const auto values = Drain(stream);
  ASSERT_OK(stream.Err());
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(Versions(values[0]), (std::vector<std::string>{"1.3", "1.2-4"}));
  EXPECT_EQ(values[0].JsonPath(), "a_20240301.json");

  slog::testing::CaptureLog log;
  // With "latest" the match is 20240401, and its files and all older ones are read: four files,
  // each logging the parse failure, none kept.
  auto bad = reader->PackageWithVersionConstraint("latest", Named("a"), ">= (", 1);
  const auto unconstrained = Drain(bad);
  ASSERT_OK(bad.Err()) << "a constraint that does not parse is logged, not returned";
  ASSERT_EQ(unconstrained.size(), 1u);
  EXPECT_THAT(unconstrained[0].Files, IsEmpty());
  EXPECT_THAT(log.Lines(), ::testing::Each(::testing::StartsWith(
                               "ERROR RSF sendPackageWithVersionConstraint error parsing version constraint")));
  EXPECT_EQ(log.Lines().size(), 4u) << "once per file read";
}

// A file whose sha_original is a plain string: the writer of this program
// would not make it, and a reader must not read 64 bytes of it as one.
struct PlainShaFile {
  // Sha is written as a plain string, where the reader needs a fixed string of 64 bytes.
  std::string Summary, Version, Sha;
  // The tuple gives the file's field names in order; "s" stands in the summary's place.
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("s", &PlainShaFile::Summary), rsfformat::Field("version", &PlainShaFile::Version),
                      rsfformat::Field("sha_original", &PlainShaFile::Sha)};
  }
};
struct PlainShaElement {
  std::string Snapshot;
  bool Deleted = false;
  std::vector<PlainShaFile> Files;
  static constexpr auto RsfFields() {
    // The snapshot is the element's key, eight bytes wide.
    return std::tuple{rsfformat::Field("snapshot", &PlainShaElement::Snapshot).KeyOnly().Fixed(8),
                      rsfformat::Field("deleted", &PlainShaElement::Deleted),
                      rsfformat::Field("files", &PlainShaElement::Files)};
  }
};
struct PlainShaRecord {
  std::string Name;
  std::vector<PlainShaElement> Snapshots;
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("name", &PlainShaRecord::Name),
                      rsfformat::Field("snapshots", &PlainShaRecord::Snapshots).KeyedBy("snapshot")};
  }
};

TEST(CRANSnapshotReader, FieldsMustHaveTheTypeAndWidthTheyAreReadWith) {
  // One record with one element holding one file whose sha is "abc".
  const std::string file = Write(std::vector<PlainShaRecord>{{"a", {{"20240101", false, {{"s", "1.0", "abc"}}}}}});
  auto reader = OpenCran(file);
  auto stream = reader->PackagesAllSnapshots(1);
  // The mismatch is found on the first record, so the stream ends before any value.
  EXPECT_EQ(stream.Next(), nullptr);
  EXPECT_THAT(stream.Err(),
              IsErrorWith(::testing::EndsWith(".rsf: field snapshots.files.sha_original is a string "
                                              "in the file where the reader needs a fixed string of "
                                              "64 bytes")));
  // What does not read the files still works.
  auto listing = OpenCran(file);
  // Snapshots() reads no file fields, so it still lists the one snapshot.
  EXPECT_THAT(listing->Snapshots(), core::testing::IsOkAndHolds(::testing::SizeIs(1)));
}

}  // namespace
}  // namespace rsf
