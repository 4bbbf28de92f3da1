/*
 * Round-trips small snapshot files through fullManifestSnapshots and regenRSF. Each test encodes
 * records with the generic writer, saves them as the source file, reads the subset for a set of
 * kept projects and writes it out. It then decodes the written file with the generic decoder, so
 * whole records can be compared field by field. The cases cover which projects and elements
 * survive, where the file's dictionaries end up, where the yank history goes, the checksum
 * sidecar, an older record layout, verbose skip lines, damaged input and a failed write.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_subset.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "cmd/zelv-offline-downloader/testing/printed_lines.hpp"
#include "core/testing/matchers.hpp"
#include "repository-snapshot-format/decode.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using core::testing::IsErrorWith;
using rsftypes::FullManifestSnapshotPyPI;
using rsftypes::FullPackageRecordPyPI;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Canonical name of the yank-history record. It is never listed in `kept`, yet the subset writes
// it after the kept projects whenever any project survives.
constexpr char kYankHistory[] = "~kwy-yank-history-v1";
// The release date regenRSF gives an element whose date is empty, as the older-layout test
// expects.
constexpr char kNoDate[] = "\xFF\xFF";

// The date is non-empty, so regenRSF keeps it as it is. The summary repeats the version, so
// elements that differ only in version still compare unequal.
FullManifestSnapshotPyPI Element(std::string snapshot, std::string version, bool deleted = false) {
  return {"", "", deleted, std::move(snapshot), std::move(version), "\x01\x02", "summary of " + version};
}

// A record whose blobs are named after it, so that where each went shows.
FullPackageRecordPyPI Record(const std::string& cname, std::vector<FullManifestSnapshotPyPI> elements) {
  return {cname,          "Pname-" + cname, std::move(elements), "deps-" + cname, "dd-" + cname,
          "lic-" + cname, "ld-" + cname,    "td-" + cname,       "rd-" + cname,   "span-" + cname};
}

// Writes format 1 with the generic writer. It is a template so that the older layout types below
// can be encoded too. A failed write fails the test, but the bytes written so far are still
// returned.
template <class Record>
std::string Encode(const std::vector<Record>& records) {
  rsfformat::StringSink sink;
  rsfformat::Writer<Record> writer(sink, 1);
  for (const Record& record : records) EXPECT_OK(writer.WriteObject(record));
  return sink.bytes();
}

// The records of a written file as the generic decoder reads them back.
std::vector<FullPackageRecordPyPI> Decoded(const std::string& bytes) {
  auto header = rsfformat::ReadHeader(bytes);
  EXPECT_OK(header);
  // The decoder is compiled against the index and version read from the file's own header.
  auto decoder = rsfformat::RecordDecoder<FullPackageRecordPyPI>::Compile(header->index, header->version);
  EXPECT_OK(decoder);
  std::vector<FullPackageRecordPyPI> records;
  EXPECT_OK(rsfformat::DecodeRange(*decoder, bytes,
                                   {header->first_record, static_cast<std::int64_t>(bytes.size()), 0},
                                   [&](FullPackageRecordPyPI& record) {
                                     records.push_back(record);
                                     return core::Status();
                                   }));
  return records;
}

// An empty specifier admits every version, including one that does not parse as a version, as the
// specifier cases below show.
requirements::Requirements Kept(std::initializer_list<std::pair<std::string, std::string>> specs) {
  requirements::Requirements kept;
  for (const auto& [name, spec] : specs) kept[name] = {.Name = name, .Specs = spec};
  return kept;
}

class PyPISubsetTest : public ::testing::Test {
 protected:
  // Writes the input file, reads the subset of `kept` and writes it out; the
  // written file read back.
  std::vector<FullPackageRecordPyPI> Subset(const std::string& input,
                                            const requirements::Requirements& kept) {
    WriteFile(source_, input);
    // Verbose is off here, so output_ receives no skip lines.
    auto records = fullManifestSnapshots(source_.string(), kept, output_, false);
    EXPECT_OK(records);
    // regenRSF takes the vector by value, so the records are moved in rather than copied.
    EXPECT_OK(regenRSF(source_.string(), target_.string(), *std::move(records)));
    return Decoded(ReadFile(target_));
  }

  TempDir dir_;
  // Source and target share one directory, so the failed-write test can count every file in it.
  std::filesystem::path source_ = dir_.path() / "1.rsf.original";
  std::filesystem::path target_ = dir_.path() / "1.rsf";
  testing::PrintedLines output_;
};

TEST_F(PyPISubsetTest, KeepsProjectsAndYankHistoryWithTheFileDictionariesInTheFirstRecord) {
  const std::string input = Encode(std::vector{
      Record("alpha", {Element("1700000300", "3.0"), Element("1700000100", "1.0")}),
      Record("beta", {Element("1700000300", "2.5"), Element("1700000200", "2.0", true),
                      Element("1700000100", "1.0")}),
      Record(kYankHistory, {Element("1700000300", "")}),
      Record("gamma", {Element("1700000300", "0.1")}),
      Record("delta", {Element("1700000300", "9.0")}),
  });
  // Records come out in file order: beta, then gamma, with alpha and delta dropped and the yank
  // history last. Under >=2, beta keeps only 2.5: 1.0 fails the specifier, and 2.0 is dropped
  // because it is deleted.
  const auto records = Subset(input, Kept({{"beta", ">=2"}, {"gamma", ""}}));

  ASSERT_EQ(records.size(), 3u);
  FullPackageRecordPyPI beta = Record("beta", {Element("1700000300", "2.5")});
  beta.Depsdict = "dd-alpha";  // the first record's, which the subset does not keep
  beta.Licensedict = "ld-alpha";
  beta.Tagsdict = "td-alpha";
  EXPECT_EQ(records[0], beta);
  FullPackageRecordPyPI gamma = Record("gamma", {Element("1700000300", "0.1")});
  // Only the first written record carries dictionaries. Later ones are cleared even though their
  // own were not empty.
  gamma.Depsdict = gamma.Licensedict = gamma.Tagsdict = "";
  EXPECT_EQ(records[1], gamma);
  FullPackageRecordPyPI history = Record(kYankHistory, {Element("1700000300", "")});
  history.Depsdict = history.Licensedict = history.Tagsdict = "";
  EXPECT_EQ(records[2], history) << "the yank history goes last";
}

TEST_F(PyPISubsetTest, ElementsAreKeptByTheirProjectsSpecifier) {
  struct Case {
    std::string specs;
    std::vector<FullManifestSnapshotPyPI> elements;
    std::vector<std::string> kept_versions;  // none: the project is dropped
  };
  // Worked cases. `==1.0 || ==3.0` keeps 3.0 and 1.0 and drops 2.0. `>=1` drops a version that
  // does not parse, while the empty specifier keeps it. A project whose elements all fail or are
  // deleted is dropped whole. `other` has no elements, so it never appears.
  const std::vector<Case> cases = {
      {"", {Element("1700000002", "2.0"), Element("1700000001", "not-a-version")}, {"2.0", "not-a-version"}},
      {"==1.0 || ==3.0",
       {Element("1700000003", "3.0"), Element("1700000002", "2.0"), Element("1700000001", "1.0")},
       {"3.0", "1.0"}},
      {"<2", {Element("1700000002", "1.5", true), Element("1700000001", "1.0")}, {"1.0"}},
      {">=1", {Element("1700000001", "not-a-version")}, {}},
      {">=5", {Element("1700000001", "1.0")}, {}},
      {">=5", {Element("1700000002", "2.0"), Element("1700000001", "1.0")}, {}},
      {"", {Element("1700000001", "1.0", true)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specs);
    const auto records = Subset(Encode(std::vector{Record("pkg", c.elements), Record("other", {})}),
                                Kept({{"pkg", c.specs}, {"other", ""}}));
    std::vector<std::string> versions;
    for (const FullPackageRecordPyPI& record : records) {
      if (record.CanonicalName != "pkg") continue;
      for (const FullManifestSnapshotPyPI& element : record.Snapshots) versions.push_back(element.Version);
      // pkg is the file's first record, so whenever it is kept it holds its own dictionaries.
      EXPECT_EQ(record.Depsdict, "dd-pkg");
    }
    EXPECT_EQ(versions, c.kept_versions);
  }
}

TEST_F(PyPISubsetTest, NothingKeptWritesAnEmptyFileWithItsSidecar) {
  const std::string input = Encode(std::vector{Record("alpha", {Element("1700000001", "1.0")}),
                                               Record(kYankHistory, {Element("1700000001", "")})});
  // alpha keeps no element and `absent` is not in the file, so no project survives and the yank
  // history is left out too.
  EXPECT_THAT(Subset(input, Kept({{"alpha", ">=2"}, {"absent", ""}})), IsEmpty());
  // With zero records, regenRSF still writes an empty file and a sidecar.
  EXPECT_EQ(ReadFile(target_), "");
  EXPECT_EQ(ReadFile(target_.string() + ".sha256.txt"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(PyPISubsetTest, TheSidecarIsWhatSha256sumComputes) {
  Subset(Encode(std::vector{Record("alpha", {Element("1700000001", "1.0")})}), Kept({{"alpha", ""}}));
  const std::string sidecar = ReadFile(target_.string() + ".sha256.txt");
  EXPECT_EQ(sidecar.size(), 64u) << "no line end";
  const std::string check = dir_.path() / "check.txt";
  // sha256sum --check reads lines of a digest, two spaces and a path, and exits 0 only when every
  // listed file matches.
  WriteFile(check, sidecar + "  " + target_.string() + "\n");
  EXPECT_EQ(std::system(("sha256sum --check --status " + check).c_str()), 0);
}

// Older files: no release date in the elements, fewer trailing blobs.
struct OldElement {
  bool Deleted = false;
  std::string Snapshot;
  std::string Version;
  std::string Summary;
  static constexpr auto RsfFields() {
    using S = OldElement;
    // The snapshot key is key-only and fixed at ten bytes, the width the ten-digit key check
    // needs.
    return std::tuple{rsfformat::Field("deleted", &S::Deleted),
                      rsfformat::Field("snapshot", &S::Snapshot).KeyOnly().Fixed(10),
                      rsfformat::Field("version", &S::Version), rsfformat::Field("summary", &S::Summary)};
  }
};
struct OldRecord {
  std::string CanonicalName;
  std::string ProjectName;
  std::vector<OldElement> Snapshots;
  std::string Deps;
  std::string Depsdict;
  static constexpr auto RsfFields() {
    using R = OldRecord;
    return std::tuple{rsfformat::Field("cname", &R::CanonicalName),
                      rsfformat::Field("pname", &R::ProjectName),
                      rsfformat::Field("snapshots", &R::Snapshots).KeyedBy("snapshot"),
                      rsfformat::Field("deps", &R::Deps), rsfformat::Field("depsdict", &R::Depsdict)};
  }
};

TEST_F(PyPISubsetTest, OlderLayoutsReadMissingFieldsAsEmptyAndGetNoReleaseDate) {
  const std::string input =
      Encode(std::vector{OldRecord{"alpha", "Alpha", {{false, "1700000001", "1.0", "s"}}, "deps", "dict"}});
  const auto records = Subset(input, Kept({{"alpha", ""}}));
  ASSERT_EQ(records.size(), 1u);
  // On writing, the missing date becomes kNoDate. The leading element fields and the five blobs
  // the old record lacks come back empty.
  const FullPackageRecordPyPI expected{
      "alpha", "Alpha", {{"", "", false, "1700000001", "1.0", kNoDate, "s"}}, "deps", "dict", "", "", "",
      "",      ""};
  EXPECT_EQ(records[0], expected);
}

TEST_F(PyPISubsetTest, VerboseRunsTellEachElementDroppedForItsVersion) {
  WriteFile(
      source_,
      Encode(std::vector{Record("alpha", {Element("1700000002", "2.0"), Element("1700000001", "1.0")})}));
  ASSERT_OK(fullManifestSnapshots(source_.string(), Kept({{"alpha", ">=2"}}), output_, true));
  // The line gives the project, its element count before dropping, the specifier and the rejected
  // version. 2.0 passes >=2, so it is not reported.
  EXPECT_THAT(output_.lines, ElementsAre("Skipping pkg=alpha(snapshots=2), spec=>=2 / version=1.0"));
}

TEST_F(PyPISubsetTest, DamagedOrHostileInputFails) {
  const std::string good = Encode(std::vector{Record("alpha", {Element("1700000001", "1.0")})});
  struct Case {
    std::string name;
    std::string input;
    std::string error;
  };
  std::string many_keys = good;
  // The record's element count, just after its array size: far more keys than bytes.
  const std::size_t count_at = many_keys.find("Pname-alpha") + 11 + 4;
  // Overwrites exactly the four bytes of the count.
  many_keys.replace(count_at, 4, std::string("\xff\xff\xff\x0f", 4));
  // The key is ten bytes wide, so it can be written, but it is not a number, so only the reader's
  // digit check refuses it.
  std::string bad_key = Encode(std::vector{Record("alpha", {Element("../../x/y/", "1.0")})});
  // Cutting three bytes truncates the only record. The error names the source path and the offset
  // of that record.
  const std::vector<Case> cases = {
      {"cut short", good.substr(0, good.size() - 3), source_.string() + ": record at offset"},
      {"key count beyond the file", many_keys, "do not fit"},
      {"snapshot key that is no number", bad_key,
       "snapshot key \"../../x/y/\" of \"alpha\" is not ten digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(source_, c.input);
    EXPECT_THAT(fullManifestSnapshots(source_.string(), Kept({{"alpha", ""}}), output_, false),
                IsErrorWith(HasSubstr(c.error)));
  }
  // A missing source fails even when nothing is kept.
  EXPECT_FALSE(fullManifestSnapshots((dir_.path() / "missing.rsf").string(), {}, output_, false));
}

TEST_F(PyPISubsetTest, AFailedWriteLeavesThePreviousFileAndSidecar) {
  // An empty source is enough, since regenRSF only needs the source to exist.
  WriteFile(source_, "");
  WriteFile(target_, "previous");
  WriteFile(target_.string() + ".sha256.txt", "previous digest");
  // A key of another width cannot be written.
  EXPECT_FALSE(regenRSF(source_.string(), target_.string(), {Record("alpha", {Element("17", "1.0")})}));
  EXPECT_EQ(ReadFile(target_), "previous");
  EXPECT_EQ(ReadFile(target_.string() + ".sha256.txt"), "previous digest");
  // The three files are the source, the target and its sidecar. A leftover temporary file would
  // make four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 3)
      << "no temporary file left";

  // The source is checked even when there are no records to write.
  EXPECT_THAT(regenRSF((dir_.path() / "missing").string(), target_.string(), {}),
              IsErrorWith(HasSubstr("error opening file")));
}

}  // namespace
}  // namespace cmd
