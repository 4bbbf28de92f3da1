/*
 * Writes snapshot files with the format's writer and checks fullCRANManifestSnapshots. Deleted
 * snapshots are dropped while their record stays listed. The name filter keeps file order and
 * ignores names that are absent. Repositories appear only with with_repo. An empty file lists
 * nothing, while truncated or missing files fail.
 */
#include "cmd/zelv-offline-downloader/rmirror/cran_listing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "testsupport/files.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace cmd {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A snapshot file of the records, written as the service writes it.
template <class Record>
std::string encode(const std::vector<Record>& records) {
  rsfformat::StringSink sink;
  rsfformat::Writer<Record> writer(sink, 1);
  for (const Record& record : records) EXPECT_OK(writer.WriteObject(record));
  return sink.bytes();
}

// A package's state at a snapshot: one file and an archived version, or removed.
rsftypes::FullManifestSnapshot element(std::string key, bool deleted = false) {
  // Non-deleted elements carry two files and an archived version, so the listing must skip those
  // bytes rather than stop at the flag.
  if (deleted) return rsfgraph::testing::Removed(std::move(key));
  return rsfgraph::testing::At(std::move(key), {rsfgraph::testing::File("1.0"), rsfgraph::testing::File("1.1")},
                               {"0.9"});
}

// The names and listed snapshot keys of a listing.
std::vector<std::string> summary(const std::vector<rsftypes::FullPackageRecordWithRepo>& records) {
  std::vector<std::string> lines;
  for (const auto& record : records) {
    // Each line reads "name@repo: key key"; the @repo part is omitted when the repository is
    // empty, as it is without with_repo.
    std::string line = record.Name + (record.Repo.empty() ? "" : "@" + record.Repo) + ":";
    for (const auto& snapshot : record.Snapshots) line += " " + snapshot.Snapshot;
    lines.push_back(line);
  }
  return lines;
}

class FullCRANManifestSnapshots : public ::testing::Test {
 protected:
  std::string write(std::string_view bytes) {
    const auto path = dir_.path() / "cp.rsf";
    WriteFile(path, bytes);
    return path.string();
  }
  TempDir dir_;
};

TEST_F(FullCRANManifestSnapshots, ListsNonDeletedSnapshotsOfEveryRecordInFileOrder) {
  const std::string path = write(encode<rsftypes::FullPackageRecord>({
      {.Name = "b", .Snapshots = {element("20240301", true), element("20240201"), element("20240101")}},
      {.Name = "a", .Snapshots = {element("20240301")}},
      {.Name = "gone", .Snapshots = {element("20240301", true)}},
  }));
  auto listed = fullCRANManifestSnapshots(path, false);
  ASSERT_OK(listed);
  // The newest snapshot of "b" is deleted, so only its two older keys remain. "gone" has only a
  // deleted snapshot and is still listed, with no keys.
  EXPECT_THAT(summary(*listed), ElementsAre("b: 20240201 20240101", "a: 20240301", "gone:"));

  // "absent" matches no record and adds nothing; the listed records keep their order in the file.
  listed = fullCRANManifestSnapshots(path, false, {"a", "gone", "absent"});
  ASSERT_OK(listed);
  EXPECT_THAT(summary(*listed), ElementsAre("a: 20240301", "gone:"));
}

TEST_F(FullCRANManifestSnapshots, CarriesTheRepositoryOfBioconductorRecordsOnlyWhenAsked) {
  const std::string path = write(encode<rsftypes::FullPackageRecordWithRepo>({
      {.Name = "x", .Repo = "bioc", .Snapshots = {element("20240102"), element("20240101")}},
      {.Name = "y", .Repo = "data/annotation", .Snapshots = {element("20240102")}},
  }));
  auto listed = fullCRANManifestSnapshots(path, true);
  ASSERT_OK(listed);
  EXPECT_THAT(summary(*listed), ElementsAre("x@bioc: 20240102 20240101", "y@data/annotation: 20240102"));
}

TEST_F(FullCRANManifestSnapshots, EmptyFileListsNothingAndBrokenFilesFail) {
  EXPECT_THAT(fullCRANManifestSnapshots(write(""), false), core::testing::IsOkAndHolds(IsEmpty()));
  const std::string whole = encode<rsftypes::FullPackageRecord>({{.Name = "a", .Snapshots = {element("20240101")}}});
  // Half of a record ends the file mid-record, which is an error rather than the clean end of file
  // seen at a record boundary.
  EXPECT_FALSE(fullCRANManifestSnapshots(write(whole.substr(0, whole.size() / 2)), false).has_value());
  EXPECT_FALSE(fullCRANManifestSnapshots((dir_.path() / "absent.rsf").string(), false).has_value());
}

}  // namespace
}  // namespace cmd
