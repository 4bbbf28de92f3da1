// Histories and snapshot lists of a source.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace rsfgraph {
namespace {

using core::testing::IsError;
using graph::HistoryPoint;
using graph::Snapshot;
using graph::VersionRange;
using testing::At;
using testing::File;
using testing::Load;
using testing::Package;
using testing::Removed;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// S(1) .. S(6): the first days of January to June 2024.
Snapshot S(int month) { return Snapshot(20240001u + 100u * static_cast<unsigned>(month)); }
// K gives the raw text of S(month), the snapshot key form that the fixture's At and Removed take.
std::string K(int month) { return S(month).RawString(); }

// Expected point for a version served as the current file at that month; TranId keeps its default.
HistoryPoint CurrentAt(std::string_view version, int month) {
  return {.Version = version, .Snapshot = S(month), .Current = true};
}
// Expected point for an archived version listed at that month; its TranId is the snapshot's own
// numeric value, e.g. S(2) gives 20240201.
HistoryPoint ArchivedAt(std::string_view version, int month) {
  return {.Version = version, .Snapshot = S(month), .TranId = S(month).value()};
}
// Expected removal point: no version, Archived set, and TranId equal to the snapshot's numeric
// value.
HistoryPoint RemovedAt(int month) { return {.Snapshot = S(month), .Archived = true, .TranId = S(month).value()}; }

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    // p serves 1.0, 1.0, 1.1, then nothing but three archived versions at month 4, 1.1 again, and
    // is removed at 6; r moves to 2.0 only at month 3; s has two builds (src, bin), then an empty
    // record; c is removed twice in a row and comes back.
    repo_ = Load({
        Package("p", {At(K(1), {File("1.0")}), At(K(2), {File("1.0")}, {"0.9"}), At(K(3), {File("1.1")}, {"0.9", "1.0"}),
                      At(K(4), {}, {"0.9", "1.0", "1.1"}), At(K(5), {File("1.1")}, {"0.9", "1.0"}), Removed(K(6))}),
        Package("r", {At(K(1), {File("1.0")}), At(K(2), {File("1.0")}), At(K(3), {File("2.0")}),
                      At(K(4), {File("1.0")}), At(K(5), {File("1.0")}), At(K(6), {File("1.0")})}),
        Package("s", {At(K(1), {File("1.0", "", "", "src"), File("1.0", "", "", "bin")}), At(K(2), {})}),
        Package("c", {At(K(1), {File("1.0")}), Removed(K(2)), Removed(K(3)), At(K(4), {File("1.0")})}),
    });
    // Load gives null on failure; stopping here keeps every test from dereferencing it.
    ASSERT_NE(repo_, nullptr);
    // Every history query below goes through this pin: source 1 at the latest snapshot.
    pin_ = {repo_->Sources().at(1), graph::kLatestSnapshot, 1};
  }

  std::shared_ptr<graph::RepoGraphR> repo_;
  graph::SourceSnapshot pin_;
};

// p at month 2 serves the same 1.0, so only the archived 0.9 shows; month 4 has no files, so
// PackageHistory skips it while BasePackageHistory reports a removal there.
TEST_F(History, PackageHistoryAndBasePackageHistory) {
  EXPECT_THAT(*repo_->PackageHistory(pin_, "p"),
              ElementsAre(CurrentAt("1.0", 1), ArchivedAt("0.9", 2), CurrentAt("1.1", 3), ArchivedAt("0.9", 3),
                          ArchivedAt("1.0", 3), CurrentAt("1.1", 5), ArchivedAt("0.9", 5), ArchivedAt("1.0", 5),
                          RemovedAt(6)));
  // The archived-only entry is a removal too.
  EXPECT_THAT(*repo_->BasePackageHistory(pin_, "p"),
              ElementsAre(CurrentAt("1.0", 1), ArchivedAt("0.9", 2), CurrentAt("1.1", 3), ArchivedAt("0.9", 3),
                          ArchivedAt("1.0", 3), RemovedAt(4), CurrentAt("1.1", 5), ArchivedAt("0.9", 5),
                          ArchivedAt("1.0", 5), RemovedAt(6)));
  // Back after a removal with the version it had: a new current point.
  EXPECT_THAT(*repo_->PackageHistory(pin_, "c"), ElementsAre(CurrentAt("1.0", 1), RemovedAt(2), CurrentAt("1.0", 4)));
  // An unknown name and a default pin both give an empty history rather than an error.
  EXPECT_THAT(*repo_->PackageHistory(pin_, "nothere"), ::testing::IsEmpty());
  EXPECT_THAT(*repo_->PackageHistory({}, "p"), ::testing::IsEmpty());
}

TEST_F(History, VersionsAndFiles) {
  struct Case {
    std::string_view name, version;
    // r 1.0 is served at months 1–2 and again at 4–6; the expected range is the later run, S(4) to
    // S(6), with no snapshot after it; r 2.0 runs only at S(3) and is followed by S(4).
    VersionRange want;
  } cases[] = {
      {"r", "1.0", {S(4), S(6), Snapshot(), true}},
      {"r", "2.0", {S(3), S(3), S(4), true}},
      {"p", "1.0", {S(1), S(2), S(3), true}},
      {"p", "0.9", {}},
      {"nothere", "1.0", {}},
  };
  for (const Case& c : cases) {
    // Labels each failing check with its name and version.
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.version);
    EXPECT_EQ(*repo_->SnapshotRangeForVersion(1, c.name, c.version), c.want);
  }
  // The date is the start of r 1.0's latest run: S(4) = 20240401, formatted as 2024-04-01.
  auto date = repo_->PublicationSnapshotDate(1, "r", "1.0");
  ASSERT_OK(date);
  ASSERT_TRUE(date->has_value());
  EXPECT_EQ(timetext::FormatDate(**date), "2024-04-01");
  // An unknown version is not an error, just no date; an unknown source (3) is.
  EXPECT_EQ(*repo_->PublicationSnapshotDate(1, "r", "9.9"), std::nullopt);
  EXPECT_THAT(repo_->PublicationSnapshotDate(3, "r", "1.0"), IsError(graph::UnrecognizedPackage()));

  // An alternate build is found at the newest snapshot that served it, which is
  // not the later archived-only one.
  const graph::SourceGraph& source = *repo_->Sources().at(1);
  // Node ids follow load order, so the bin build is found by scanning every id; a later match
  // would overwrite an earlier one.
  const graph::PackageMeta* bin = nullptr;
  for (graph::PackageId id = 1; id <= source.NodeCount(); ++id) {
    if (source.Meta(id)->Path == "bin") bin = source.Meta(id);
  }
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(*repo_->SnapshotForSHA(1, "s", bin->SHA256Hash, "bin"), S(1));
  // The same hash asked for with path "src" finds nothing: the lookup matches the path as well.
  EXPECT_EQ(*repo_->SnapshotForSHA(1, "s", bin->SHA256Hash, "src"), std::nullopt);
  EXPECT_THAT(repo_->SnapshotForSHA(2, "s", "", ""), IsError(graph::UnrecognizedPackage()));
}

TEST_F(History, SnapshotListsAndCounts) {
  // Snapshots come newest first.
  EXPECT_THAT(*repo_->AllSnapshots(1), ElementsAre(S(6), S(5), S(4), S(3), S(2), S(1)));
  // Four names (p, r, s, c), however many records each has.
  EXPECT_EQ(*repo_->PackageCount(1), 4u);
  const auto counts = *repo_->SnapshotChangeCounts(1);
  // c: added at 1, deleted at 2, deleted again at 3 (not counted), back at 4 (an update).
  EXPECT_EQ(counts.at(S(1)), (graph::SnapshotCounts{S(1), 4, 0, 0}));
  // At S(2) the 3 are the records of p, r and s and the 1 is c's removal; at S(3) only p and r
  // count, and c's repeated removal adds nothing.
  EXPECT_EQ(counts.at(S(2)), (graph::SnapshotCounts{S(2), 0, 3, 1}));
  EXPECT_EQ(counts.at(S(3)), (graph::SnapshotCounts{S(3), 0, 2, 0}));
  EXPECT_EQ(counts.at(S(4)), (graph::SnapshotCounts{S(4), 0, 3, 0}));
  // An unknown source id fails instead of giving an empty list.
  EXPECT_THAT(repo_->AllSnapshots(7), IsError(graph::UnrecognizedPackage()));
}

}  // namespace
}  // namespace rsfgraph
