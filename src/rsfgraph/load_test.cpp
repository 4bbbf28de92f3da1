// Loading snapshot files into source graphs: ids, alternates, empty and
// archive nodes, repositories, and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/testing/matchers.hpp"
#include "testsupport/rfixture/rfixture.hpp"
#include "rsf/synth/synth.hpp"
#include "slog/testing/capture.hpp"

namespace rsfgraph {
namespace {

using core::testing::IsErrorWith;
using graph::Snapshot;
using testing::At;
using ::testing::ElementsAre;
using testing::File;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Load;
using testing::Package;
using testing::Removed;
using testing::S;

// Loads two packages and checks how nodes are numbered, how alternate builds link to their
// primary, the per-name trees, license fields and archive lookups.
TEST(Load, NodesTreesAndArchives) {
  auto repo = Load({
      Package("first", {At("20240101", {File("1.0")})}),
      // Three builds; then archived-only (no files, not removed); then removed.
      Package("three", {At("20240101", {File("2.0", "Imports: first", "", "a"), File("2.0", "", "", "b"),
                                        File("2.0", "", "", "c")}),
                        At("20240201", {}, {"2.0"}), Removed("20240301")}),
  });
  ASSERT_NE(repo, nullptr);
  const graph::SourceGraph& source = *repo->Sources().at(1);
  // The fixture file has no SHA, so the version is the newest snapshot as a decimal and the
  // revision stays default.
  EXPECT_EQ(source.Version(), "20240301");
  EXPECT_EQ(source.Revision(), graph::LoadedRevision{});
  // Records in file order, each record's snapshots newest first.
  ASSERT_EQ(source.NodeCount(), 6u);
  // Numbering traced: node 1 is first at 20240101; three's snapshots then come newest first, so
  // the removal at 20240301 is node 2 (Deleted and Empty), the archived-only 20240201 is node 3
  // (Empty only), and the 20240101 record is node 4 with its builds b and c as 5 and 6.
  EXPECT_TRUE(source.Meta(2)->Deleted && source.Meta(2)->Empty);
  EXPECT_TRUE(source.Meta(3)->Empty && !source.Meta(3)->Deleted);
  const graph::PackageMeta& primary = *source.Meta(4);
  // The primary lists its alternates in file order and has PrimaryId 0; each alternate points back
  // to 4.
  EXPECT_THAT(primary.Alternates, ElementsAre(5u, 6u));
  EXPECT_EQ(primary.PrimaryId, 0u);
  EXPECT_EQ(source.Meta(5)->PrimaryId, 4u);
  EXPECT_EQ(source.Meta(6)->PrimaryId, 4u);
  // The tree for a name is ordered by snapshot, oldest first, with the node id serving at each.
  EXPECT_THAT(*source.Tree("three"),
              ElementsAre(graph::SnapshotPackage{S("20240101"), 4}, graph::SnapshotPackage{S("20240201"), 3},
                          graph::SnapshotPackage{S("20240301"), 2}));
  EXPECT_EQ(primary.Imports[0].Name, "first");
  EXPECT_EQ(primary.License, "MIT + file LICENSE");
  // LicenseTypes keeps only the type name, dropping the "+ file LICENSE" part that License keeps.
  EXPECT_THAT(primary.LicenseTypes, ElementsAre("MIT"));
  EXPECT_THAT(graph::GetLicenses(&primary), ElementsAre("MIT + file LICENSE"));
  // A null meta gives an empty list rather than a failure.
  EXPECT_THAT(graph::GetLicenseTypes(nullptr), IsEmpty());

  // Archive nodes at every snapshot of a name that has archived files anywhere.
  const auto [files, at] = source.archivedFilesAt("three", S("20240215"));
  EXPECT_EQ(at, S("20240201"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Version, "2.0");
  // 20240115 resolves to 20240101, which has no archived files; a name with none anywhere gives a
  // default Snapshot.
  EXPECT_THAT(source.archivedFilesAt("three", S("20240115")).first, IsEmpty());
  EXPECT_EQ(source.archivedFilesAt("three", S("20240115")).second, S("20240101"));
  EXPECT_EQ(source.archivedFilesAt("first", graph::kLatestSnapshot).second, Snapshot());
  // At 20240215 the serving record is archived-only, so there is no current id (0); at 20240115 it
  // is node 4.
  EXPECT_EQ(source.currentPackageIdAt("three", S("20240215")), 0u);
  EXPECT_EQ(source.currentPackageIdAt("three", S("20240115")), 4u);
  // A link key is both numbers joined by a hyphen.
  EXPECT_EQ((graph::PackageLink{2, 17}.Key()), "2-17");
}

TEST(Load, BiocRepositoriesAndRecordsAtOneSnapshot) {
  using Bioc = rsftypes::FullPackageRecordWithRepo;
  // Captures log lines so the replacement warning can be checked below.
  slog::testing::CaptureLog log;
  const testing::TempFile file(std::vector<Bioc>{
      Package<Bioc>("x", {At("20240101", {File("1.0")})}, "bioc"),
      Package<Bioc>("y", {At("20240101", {File("1.0")})}, "data/annotation"),
      // The same name and snapshot in a later record: the later one wins.
      Package<Bioc>("x", {At("20240101", {File("2.0")})}, "bioc"),
  });
  auto repo = BiocSource{}.BuildRepoGraphFromFile(file.path());
  ASSERT_OK(repo);
  const graph::SourceGraph& source = *(*repo)->Sources().at(1);
  // Repository ids start at 1 in order of first appearance, so the second x record reuses id 1.
  EXPECT_THAT(source.BiocRepoNames(), ElementsAre("bioc", "data/annotation"));
  EXPECT_EQ(source.Meta(1)->BiocRepoID, 1);
  EXPECT_EQ(source.Meta(2)->BiocRepoID, 2);
  EXPECT_EQ(source.Meta(3)->BiocRepoID, 1);
  // The later x record replaces the earlier one at the same snapshot, so the current version is
  // 2.0.
  EXPECT_EQ(source.Meta(source.currentPackageIdAt("x", graph::kLatestSnapshot))->Version, "2.0");
  EXPECT_THAT(log.Lines(), ::testing::Contains(HasSubstr("replaces an earlier one")));
}

// 256 distinct repositories need more ids than the one-byte id, which starts at 1, can hold.
TEST(Load, MoreRepositoriesThanIdsFail) {
  using Bioc = rsftypes::FullPackageRecordWithRepo;
  std::vector<Bioc> records;
  for (int i = 0; i < 256; ++i) {
    records.push_back(Package<Bioc>(fmt::format("p{}", i), {At("20240101", {File("1.0")})}, fmt::format("r{}", i)));
  }
  const testing::TempFile file(records);
  EXPECT_THAT(BiocSource{}.BuildRepoGraphFromFile(file.path()), IsErrorWith(HasSubstr("more than 255")));
}

TEST(Load, FailuresOfTheFileAndTheStream) {
  // A missing file fails at open, before any index is built.
  EXPECT_THAT(CRANSource{}.BuildRepoGraphFromFile("/nonexistent/file.rsf"),
              IsErrorWith(HasSubstr("newCRANSnapshotReader.os.Open: ")));

  // A record cut short: the index build refuses it first.
  const testing::TempFile file(std::vector<rsftypes::FullPackageRecord>{
      Package("a", {At("20240101", {File("1.0")})}), Package("b", {At("20240101", {File("1.0")})})});
  const auto size = std::filesystem::file_size(file.path());
  // Cutting the last 10 bytes leaves the second record incomplete.
  std::filesystem::resize_file(file.path(), size - 10);
  EXPECT_THAT(CRANSource{}.BuildRepoGraphFromFile(file.path()),
              IsErrorWith(HasSubstr("newCRANSnapshotReader.buildIndex: ")));

  // A record whose content is damaged behind an intact size and name: the
  // stream fails after the first record, no graph comes back, and the reader is closed.
  std::filesystem::resize_file(file.path(), size);
  {
    std::fstream bytes(file.path(), std::ios::binary | std::ios::in | std::ios::out);
    std::string content(size, '\0');
    bytes.read(content.data(), static_cast<std::streamsize>(size));
    // Four bytes just before the last "src/contrib" text are overwritten, leaving the record's
    // size and name intact.
    const auto path = content.rfind("src/contrib");
    ASSERT_NE(path, std::string::npos);
    bytes.seekp(static_cast<std::streamoff>(path - 4));
    bytes.write("\xff\xff\xff\x7f", 4);
  }
  // The reader is opened directly so that its Done token can be checked after the load fails.
  auto reader = newCRANSnapshotReader(file.path());
  ASSERT_OK(reader);
  EXPECT_FALSE(LoadRSFSource(1, **reader).has_value());
  // The close guard in LoadRSFSource closed the reader on the error path, which the stop request
  // shows.
  EXPECT_TRUE((*reader)->Done().stop_requested());
}

TEST(Load, EmptyFileIsAGraphWithoutPackages) {
  const testing::TempFile file(std::vector<rsftypes::FullPackageRecord>{});
  auto repo = CRANSource{}.BuildRepoGraphFromFile(file.path());
  ASSERT_OK(repo);
  EXPECT_EQ(*(*repo)->PackageCount(1), 0u);
  // With no records the newest snapshot stays default, value 0, and the file has no SHA, so the
  // version is "0".
  EXPECT_EQ((*repo)->Sources().at(1)->Version(), "0");
  EXPECT_OK((*repo)->Close());
  // Closing twice is accepted; the second Close also succeeds.
  EXPECT_OK((*repo)->Close());
  EXPECT_TRUE((*repo)->Done().stop_requested());
}

// The nodes, trees and reverse-dependency candidates of a graph, written out.
std::vector<std::string> Describe(const graph::SourceGraph& source) {
  std::vector<std::string> lines;
  auto deps = [](std::span<const graph::RDependency> list) {
    std::vector<std::string> texts;
    for (const auto& dep : list) texts.push_back(fmt::format("{} {} {}", dep.Name, dep.Operator, dep.Version));
    return fmt::format("[{}]", fmt::join(texts, ","));
  };
  for (graph::PackageId id = 1; id <= source.NodeCount(); ++id) {
    const graph::PackageMeta& m = *source.Meta(id);
    std::vector<std::string> revs;
    for (const graph::RevDep& rev : source.RevDeps(id)) revs.push_back(fmt::format("{}:{}", rev.kind, rev.id));
    std::ranges::sort(revs);
    lines.push_back(fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} [{}] {} rdeps {}", id, m.Name, m.Version,
                                m.Path, m.SHA256Hash, m.RDep, deps(m.Depends), deps(m.Imports), deps(m.LinkingTo),
                                deps(m.Suggests), m.License, m.BiocRepoID, m.Empty, m.Deleted,
                                fmt::join(m.Alternates, ","), m.PrimaryId, fmt::join(revs, ",")));
  }
  for (const auto& [name, tree] : source.Packages()) {
    for (const auto& entry : tree) lines.push_back(fmt::format("{} {} {}", name, entry.Snapshot.value(), entry.Id));
  }
  std::ranges::sort(lines);
  return lines;
}

// Parsing is split across workers, but node numbering runs on one thread in stream order, so ids
// and links must match for 1, 3 and 8 threads.
TEST(Load, TheSameGraphOnOneThreadAndOnMany) {
  // The process id in the name keeps concurrent test runs from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / fmt::format("graph-synth-{}.rsf", ::getpid());
  {
    auto sink = rsfformat::FileSink::Create(path);
    ASSERT_OK(sink);
    ASSERT_OK(synth::Generate({.shape = synth::Shape::kBioconductor, .packages = 300, .snapshots = 30}, *sink));
    ASSERT_OK(sink->Close());
  }
  std::vector<std::vector<std::string>> loaded;
  for (const int threads : {1, 3, 8}) {
    auto repo = BiocSource{.threads = threads}.BuildRepoGraphFromFile(path);
    ASSERT_OK(repo);
    loaded.push_back(Describe(*(*repo)->Sources().at(1)));
  }
  std::filesystem::remove(path);
  // More than 600 lines ensures the synthesized data is large enough to exercise every worker
  // count.
  ASSERT_GT(loaded[0].size(), 600u);
  EXPECT_EQ(loaded[1], loaded[0]);
  EXPECT_EQ(loaded[2], loaded[0]);
}

}  // namespace
}  // namespace rsfgraph
