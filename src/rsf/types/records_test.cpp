/*
 * Tests the snapshot-file layout of the record kinds by writing records with rsfformat::Writer and
 * reading them back through the header, a RecordDecoder compiled from the header's index, and
 * DecodeRange. Expected index bytes are built by hand with Entries and compared as a prefix of the
 * written file. Further cases read an older PyPI layout into the current kind, check
 * NormalizeReldates, and round-trip FullManifestSnapshot and DbInfo through JSON.
 */
#include "rsf/types/records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/testing/matchers.hpp"
#include "jsondec/jsondec.hpp"
#include "repository-snapshot-format/decode.hpp"
#include "repository-snapshot-format/writer.hpp"

namespace rsftypes {
namespace {

using rsfformat::RecordKind;

// Writes every record into an in-memory sink and returns its bytes; a failed write is recorded as
// a test failure but the loop goes on with later records.
template <RecordKind T>
std::string WriteAll(const std::vector<T>& records, int version) {
  rsfformat::StringSink sink;
  rsfformat::Writer<T> writer(sink, version);
  for (const T& record : records) {
    auto written = writer.WriteObject(record);
    EXPECT_TRUE(written.has_value()) << written.error().message();
  }
  return sink.bytes();
}

// Decodes a whole file: the header gives the index and version, the decoder is compiled against
// that index, and the range runs from the first record to the end of the file. Header, compile and
// decode errors all come back as the error value, whose message tests compare.
template <RecordKind T>
core::Result<std::vector<T>> ReadAll(std::string_view file) {
  auto header = rsfformat::ReadHeader(file);
  if (!header) return std::unexpected(header.error());
  auto decoder = rsfformat::RecordDecoder<T>::Compile(header->index, header->version);
  if (!decoder) return std::unexpected(decoder.error());
  std::vector<T> records;
  auto status = rsfformat::DecodeRange(
      *decoder, file, {header->first_record, static_cast<std::int64_t>(file.size()), 0}, [&](T& record) {
        // Copies each decoded record into the result; the empty Status is the callback's success
        // value.
        records.push_back(record);
        return core::Status();
      });
  if (!status) return std::unexpected(status.error());
  return records;
}

// Index entries by hand: name, type, and for arrays (version 1) the subfield count.
class Entries {
 public:
  // An entry is the name's length as four bytes, the name, then the type as four bytes;
  // add("name", 1) appends 4, "name" and 1, twelve bytes in all.
  Entries& add(std::string_view name, std::uint32_t type) {
    u32(static_cast<std::uint32_t>(name.size()));
    bytes_.append(name);
    return u32(type);
  }
  // Copies the value's bytes as they lie in memory, so the expected bytes follow the host's byte
  // order.
  Entries& u32(std::uint32_t value) {
    char b[4];
    std::memcpy(b, &value, 4);
    bytes_.append(b, 4);
    return *this;
  }
  // Puts the entry bytes behind a four-byte size that counts those bytes plus the four of the size
  // itself: twelve bytes of entries give a size of 16.
  std::string header() const {
    Entries h;
    h.u32(static_cast<std::uint32_t>(bytes_.size() + 4));
    return h.bytes_ + bytes_;
  }

 private:
  std::string bytes_;
};

// A snippet with every file-form field set, the two SHA fields at their fixed 64 characters and
// the field-set hash at its fixed 32.
CheckpointPackageSnippet File(std::string version) {
  CheckpointPackageSnippet file;
  file.Summary = "Tools";
  file.Version = std::move(version);
  file.Sha256SumOriginal = std::string(64, '1');
  file.Sha256SumRewritten = std::string(64, '2');
  file.RDep = "R (>= 3.5)";
  file.Path = "src/contrib/a.tar.gz";
  file.FieldSetHash = std::string(32, 'f');
  file.FieldSetData = "Title: A\nLicense: MIT\n";
  return file;
}

// Three checkpoints, newest first: one with two files and one archived version, a deleted one with
// neither, and an older one with one file. Name stays empty because it is kept in memory only.
std::vector<FullManifestSnapshot> Snapshots() {
  return {{"", "20240102", false, {File("1.1"), File("1.1-b")}, {{"1.0", 100, 1700000000}}},
          {"", "20231201", true, {}, {}},
          {"", "20231101", false, {File("1.0")}, {}}};
}

// The snapshots entry of CRAN and Bioconductor files, version 1.
void AddSnapshots(Entries& e) {
  // Mirrors the nesting: snapshots is type 4 with 3 subfields, files type 4 with 8, archived type
  // 4 with 3; each fixed field is type 2 followed by its width. The key-only snapshot field gets
  // no entry, which is why the count is 3.
  e.add("snapshots", 4).u32(3).add("deleted", 3).add("files", 4).u32(8);
  e.add("s", 1).add("version", 1).add("sha_original", 2).u32(64).add("sha_rewritten", 2).u32(64);
  e.add("r_dep", 1).add("path", 1).add("fsh", 2).u32(32).add("fsd", 1);
  e.add("archived", 4).u32(3).add("version", 1).add("size", 7).add("mtime", 7);
}

TEST(RecordKinds, CranAndBioconductorIndexesAsFilesHoldThem) {
  Entries cran;
  cran.add("name", 1);
  AddSnapshots(cran);
  // A record without snapshots still writes the whole index, so only the header prefix is
  // compared.
  EXPECT_TRUE(WriteAll(std::vector{FullPackageRecord{"a", {}}}, 1).starts_with(cran.header()));

  Entries bioc;
  bioc.add("name", 1).add("repo", 1);
  AddSnapshots(bioc);
  EXPECT_TRUE(
      WriteAll(std::vector{FullPackageRecordWithRepo{"a", "bioc", {}}}, 1).starts_with(bioc.header()));
}

TEST(RecordKinds, PyPIIndexAsFilesHoldIt) {
  Entries e;
  // Snapshots counts 4 subfields because the key-only snapshot field has no entry; reldate stands
  // between version and summary with width 2, and the seven optional blobs follow as type 1
  // entries.
  e.add("cname", 1).add("pname", 1).add("snapshots", 4).u32(4);
  e.add("deleted", 3).add("version", 1).add("reldate", 2).u32(2).add("summary", 1);
  for (const char* blob :
       {"deps", "depsdict", "license", "licensedict", "tagsdict", "reldates", "uploadspan"}) {
    e.add(blob, 1);
  }
  FullPackageRecordPyPI record;
  record.CanonicalName = "a";
  EXPECT_TRUE(WriteAll(std::vector{record}, 1).starts_with(e.header()));
}

TEST(RecordKinds, RoundTripInBothVersions) {
  // Both format versions must read back equal to what was written; element names are empty because
  // they are not stored.
  for (const int version : {1, 2}) {
    const std::vector<FullPackageRecord> cran{{"A3", Snapshots()}, {"abc", {}}};
    EXPECT_EQ(ReadAll<FullPackageRecord>(WriteAll(cran, version)), cran);

    const std::vector<FullPackageRecordWithRepo> bioc{{"limma", "bioc", Snapshots()}};
    EXPECT_EQ(ReadAll<FullPackageRecordWithRepo>(WriteAll(bioc, version)), bioc);

    std::vector<FullPackageRecordPyPI> pypi{{"requests",
                                             "Requests",
                                             {{"", "", false, "1700000000", "2.31.0", "\x01\x02", "HTTP"},
                                              {"", "", true, "1600000000", "", "", ""}},
                                             "deps",
                                             "depsdict",
                                             "license",
                                             "licensedict",
                                             "tags",
                                             "reldates",
                                             "span"}};
    // Fills the second element's empty release date with 0xFF 0xFF so the expected records match
    // what the fixed two-byte field holds after reading.
    NormalizeReldates(pypi);
    EXPECT_EQ(ReadAll<FullPackageRecordPyPI>(WriteAll(pypi, version)), pypi);
  }
}

TEST(RecordKinds, ABioconductorKindNeedsTheRepoField) {
  // Writes a CRAN record and reads it as the Bioconductor kind; the file's index lacks repo, so
  // reading fails with that field named.
  auto read =
      ReadAll<FullPackageRecordWithRepo>(WriteAll(std::vector{FullPackageRecord{"a", Snapshots()}}, 1));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "field not found: repo");
}

// Older PyPI layouts: no reldate, or reldate after summary, and no blobs.
struct OlderSnapshot {
  bool Deleted = false;
  std::string Snapshot;
  std::string Version;
  std::string Summary;
  std::string ReleaseDate;
  // Puts reldate after summary, as older files hold it, and without Optional so the writer always
  // includes it.
  static constexpr auto RsfFields() {
    using S = OlderSnapshot;
    return std::tuple{rsfformat::Field("deleted", &S::Deleted),
                      rsfformat::Field("snapshot", &S::Snapshot).KeyOnly().Fixed(10),
                      rsfformat::Field("version", &S::Version), rsfformat::Field("summary", &S::Summary),
                      rsfformat::Field("reldate", &S::ReleaseDate).Fixed(2)};
  }
};
// A record with none of the seven PyPI blobs.
struct OlderRecord {
  std::string CanonicalName, ProjectName;
  std::vector<OlderSnapshot> Snapshots;
  static constexpr auto RsfFields() {
    using R = OlderRecord;
    return std::tuple{rsfformat::Field("cname", &R::CanonicalName),
                      rsfformat::Field("pname", &R::ProjectName),
                      rsfformat::Field("snapshots", &R::Snapshots).KeyedBy("snapshot")};
  }
};

// The current kind must still read the file although reldate comes after summary and the blobs are
// absent.
TEST(RecordKinds, ReadsOlderPyPILayouts) {
  const std::string older =
      WriteAll(std::vector{OlderRecord{"a", "A", {{false, "1700000000", "1.0", "sum", "\x05\x06"}}}}, 1);
  auto read = ReadAll<FullPackageRecordPyPI>(older);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  const FullManifestSnapshotPyPI& element = read->front().Snapshots.at(0);
  EXPECT_EQ(element.ReleaseDate, "\x05\x06") << "reldate after summary";
  EXPECT_EQ(element.Summary, "sum");
  EXPECT_EQ(read->front().Deps, "") << "a blob the file lacks reads as empty";
}

TEST(NormalizeReldates, FillsOnlyMissingDates) {
  // The second record has no snapshots and must stay empty after normalising.
  std::vector<FullPackageRecordPyPI> records(2);
  records[0].Snapshots = {{"", "", false, "1", "1.0", "", ""},
                          {"", "", false, "2", "1.1", "ab", ""},
                          {"", "", false, "3", "1.2", "long", ""}};
  NormalizeReldates(records);
  EXPECT_EQ(records[0].Snapshots[0].ReleaseDate, "\xFF\xFF");
  EXPECT_EQ(records[0].Snapshots[1].ReleaseDate, "ab");
  EXPECT_EQ(records[0].Snapshots[2].ReleaseDate, "long");
  EXPECT_TRUE(records[1].Snapshots.empty());
}

// Name is not encoded, and db_id is written even when 0, so the text starts with the file's
// summary and db_id before its name.
TEST(FullManifestSnapshot, JSONRoundTripWithShortKeys) {
  FullManifestSnapshot snapshot;
  snapshot.Name = "not written";
  snapshot.Snapshot = "20240115";
  snapshot.Archived = {{.Version = "0.9", .Size = 12, .MTime = 1700000000}};
  snapshot.Files.resize(1);
  snapshot.Files[0].Name = "pkg";
  snapshot.Files[0].Version = "1.0";
  const std::string text = jsonenc::encode(snapshot.ToJSON());
  EXPECT_THAT(text, ::testing::StartsWith(R"({"s":"20240115","f":[{"s":"","db_id":0,"name":"pkg",)"));
  EXPECT_THAT(text, ::testing::EndsWith(R"("a":[{"v":"0.9","s":12,"m":1700000000}]})"));

  FullManifestSnapshot read;
  ASSERT_OK(read.UnmarshalJSON(*jsondec::Parse(text)));
  // Name was never encoded, so it is cleared before comparing with the decoded value.
  snapshot.Name.clear();
  EXPECT_EQ(read, snapshot);

  // A deleted checkpoint without files or archive keeps only its flag.
  FullManifestSnapshot deleted;
  deleted.Snapshot = "20240116";
  deleted.Deleted = true;
  EXPECT_EQ(jsonenc::encode(deleted.ToJSON()), R"({"s":"20240116","d":true})");
  // "v" holds a number where text is expected, so decoding fails, and Archived keeps the earlier
  // value because nothing is assigned on failure.
  EXPECT_THAT(read.UnmarshalJSON(*jsondec::Parse(R"({"a":[{"v":1}]})")), ::testing::Not(::core::testing::IsOk()));
  EXPECT_EQ(read.Archived, snapshot.Archived);
}

// An empty DbInfo writes only the three zero times; empty texts and a zero size are left out.
TEST(DbInfo, JSONLeavesOutEmptyTextsAndWritesZeroTimes) {
  DbInfo info;
  EXPECT_EQ(jsonenc::encode(info.ToJSON()),
            R"({"package_date":"0001-01-01T00:00:00Z","date_publication":"0001-01-01T00:00:00Z",)"
            R"("occurred":"0001-01-01T00:00:00Z"})");
  info.Repository = "CRAN";
  info.Date = timetext::Parse(timetext::Layout::kRFC3339, "2024-01-15T10:00:00Z")->time;
  info.Size = 42;
  info.BiocViews = "Software";
  const std::string text = jsonenc::encode(info.ToJSON());
  EXPECT_EQ(text, R"({"repository":"CRAN","package_date":"2024-01-15T10:00:00Z",)"
                  R"("date_publication":"0001-01-01T00:00:00Z","occurred":"0001-01-01T00:00:00Z",)"
                  R"("package_size":42,"bioc_views":"Software"})");
  DbInfo read;
  ASSERT_OK(read.UnmarshalJSON(*jsondec::Parse(text)));
  EXPECT_EQ(read, info);
  // A time text that does not parse as RFC 3339 fails decoding.
  EXPECT_THAT(read.UnmarshalJSON(*jsondec::Parse(R"({"occurred":"yesterday"})")), ::testing::Not(::core::testing::IsOk()));
}

}  // namespace
}  // namespace rsftypes
