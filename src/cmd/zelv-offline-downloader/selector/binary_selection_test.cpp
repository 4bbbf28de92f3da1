/*
 * Tests binary selection against a small fixture repository that SetUp loads with a single pin,
 * and tests windowVersions on hand-built histories. Expected ASHs come from the graph through
 * ash(), so the tests check matching and ordering rather than hash values. describe() flattens a
 * selection into text lines so that one ElementsAre covers both the artifact order and the warning
 * order. SetUp must run before ash() or describe() is used, since both read repo_ and pins_.
 */
#include "cmd/zelv-offline-downloader/selector/binary_selection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace selector {
namespace {

using core::testing::IsErrorWith;
using rsfgraph::testing::At;
using rsfgraph::testing::File;
using rsfgraph::testing::Load;
using rsfgraph::testing::Package;
using rsfgraph::testing::Removed;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Assumes the text parses; value() is taken without checking.
util::Version rVersion(std::string_view text) { return util::ParseNewVersion(text).value(); }

// a gains a version that imports b; new's current version needs R 4.5; old is
// removed at the newest snapshot, so the pin does not resolve it.
class SelectClosureBinariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = Load({
        Package("a", {At("20240101", {File("1.0", "", "", "a1")}), At("20240201", {File("1.1", "Imports: b", "", "a2")})}),
        Package("b", {At("20240101", {File("2.0", "", "", "b2")})}),
        Package("new", {At("20240101", {File("1.0", "", "", "n1")}),
                        At("20240301", {File("2.0", "", "R (>= 4.5)", "n2")})}),
        Package("old", {At("20240101", {File("1.0", "", "", "o1")}), Removed("20240301")}),
    });
    ASSERT_NE(repo_, nullptr);
    // A single pin: source 1 at the latest snapshot. CrossEco is off, so the selection uses this
    // pin alone.
    pins_ = {{repo_->Sources().at(1), graph::kLatestSnapshot, 1}};
    spec_.VersionMode = VersionMode::VersionAllHistory;
    // Two R versions times one distribution times one architecture give two cells, keyed
    // "4.4-jammy" and "4.5-jammy" in the expected lines.
    spec_.CellRVersions = {rVersion("4.4"), rVersion("4.5")};
    spec_.CellDistros = {"jammy"};
    spec_.CellArchs = {"x86_64"};
  }

  // The ASH of a version for an R version, as the graph computes it.
  std::string ash(std::string_view r, std::string_view name, std::string_view version) const {
    // When the version resolved at the pin for this R version is the one asked for, its current
    // ASH is used; otherwise the historical ASH for that R version is used, matching how the
    // selection chooses between the two.
    auto link = repo_->Package(rVersion(r), name, pins_);
    if (link && repo_->PackageMeta(*link)->Version == version) return repo_->CalculateAsh(rVersion(r), *link, pins_).value();
    return repo_->HistoricalVersionAsh(rVersion(r), 1, name, version, pins_).value();
  }

  // Artifacts come first, then warnings, so each list's own sort order stays visible in the
  // result.
  static std::vector<std::string> describe(const BinarySelection& selection) {
    std::vector<std::string> lines;
    for (const Artifact& artifact : selection.Artifacts) {
      lines.push_back(fmt::format("binary {} {} {} {}", artifact.Package, artifact.Version, artifact.Platform.Key(),
                                  artifact.ETag));
    }
    for (const Warning& warning : selection.Warnings) {
      lines.push_back(fmt::format("none {} {} {}", warning.Package, warning.Version, warning.Platform.Key()));
    }
    return lines;
  }

  std::shared_ptr<graph::RepoGraphR> repo_;
  std::vector<graph::SourceSnapshot> pins_;
  SelectionSpec spec_;
};

TEST_F(SelectClosureBinariesTest, MatchesEveryVersionOfTheHistoryInEveryCell) {
  // R 4.4 has every build but b's; R 4.5 has no index at all.
  Availability availability{{"4.4-jammy", {}}};
  for (const auto& [name, version] : std::vector<std::pair<std::string, std::string>>{
           {"a", "1.0"}, {"a", "1.1"}, {"new", "1.0"}, {"old", "1.0"}}) {
    // The ETag records which build matched, e.g. "etag-a1.0" for a 1.0.
    availability["4.4-jammy"][ash("4.4", name, version)] = "etag-" + name + version;
  }
  // The closure is passed in rather than computed, so b appears even though only a 1.1 imports it.
  auto selection = SelectClosureBinaries(*repo_, pins_, {"a", "b", "new", "old"}, availability, spec_);
  ASSERT_OK(selection);
  // new 2.0 needs R 4.5: at 4.4 the older 1.0 is matched, 2.0 neither selected nor missed.
  EXPECT_THAT(describe(*selection),
              ElementsAre("binary a 1.0 4.4-jammy etag-a1.0", "binary a 1.1 4.4-jammy etag-a1.1",
                          "binary new 1.0 4.4-jammy etag-new1.0", "binary old 1.0 4.4-jammy etag-old1.0",
                          "none a 1.0 4.5-jammy", "none a 1.1 4.5-jammy", "none b 2.0 4.4-jammy", "none b 2.0 4.5-jammy",
                          "none new 1.0 4.5-jammy", "none new 2.0 4.5-jammy", "none old 1.0 4.5-jammy"));
  EXPECT_EQ(selection->Artifacts[0].ASH, ash("4.4", "a", "1.0"));
}

TEST_F(SelectClosureBinariesTest, VersionModesChooseCurrentOrWindowedVersions) {
  spec_.CellRVersions = {rVersion("4.5")};
  // With VersionCurrent only a's current 1.1 is chosen. old is removed at the latest snapshot, so
  // it yields neither an artifact nor a warning.
  spec_.VersionMode = VersionMode::VersionCurrent;
  auto selection = SelectClosureBinaries(*repo_, pins_, {"a", "old"}, {}, spec_);
  ASSERT_OK(selection);
  EXPECT_THAT(describe(*selection), ElementsAre("none a 1.1 4.5-jammy"));

  spec_.VersionMode = VersionMode::VersionWindow;
  // a 1.1 became current on 2024-02-01, after the start, so only it is kept. b 2.0 was current at
  // the start and nothing followed, so it is kept.
  spec_.Since = timetext::Parse(timetext::Layout::kDate, "2024-01-15").value().time;
  selection = SelectClosureBinaries(*repo_, pins_, {"a", "b"}, {}, spec_);
  ASSERT_OK(selection);
  EXPECT_THAT(describe(*selection), ElementsAre("none a 1.1 4.5-jammy", "none b 2.0 4.5-jammy"));
}

TEST_F(SelectClosureBinariesTest, PinsAreRequired) {
  EXPECT_THAT(SelectClosureBinaries(*repo_, {}, {"a"}, {}, spec_), IsErrorWith("selector: no source pins provided"));
  // With only one pin, CrossEco has no sibling source to use.
  spec_.CrossEco = true;
  EXPECT_THAT(SelectClosureBinaries(*repo_, pins_, {"a"}, {}, spec_),
              IsErrorWith(HasSubstr("CrossEco requires a combined graph with a sibling source pin")));
}

graph::HistoryPoint became(std::string_view version, std::uint32_t snapshot) {
  return {.Version = version, .Snapshot = graph::Snapshot(snapshot), .Current = true};
}

TEST(WindowVersions, KeepsTheVersionCurrentAtTheStartOnlyWhenNoneFollows) {
  const timetext::Time start = timetext::Parse(timetext::Layout::kDate, "2024-01-01").value().time;
  const graph::HistoryPoint removal{.Snapshot = graph::Snapshot(20240301), .Archived = true};
  // Traces: only 3 follows the start; nothing follows, so the 2 current at the start is kept; 3
  // arrives exactly at the start and counts as on or after it; a repeated 3 appears once.
  const struct {
    std::vector<graph::HistoryPoint> history;
    std::vector<std::string> kept;
  } cases[] = {
      {{became("1", 20230501), became("2", 20230901), became("3", 20240201)}, {"3"}},
      {{became("1", 20230501), became("2", 20230901), removal}, {"2"}},
      {{became("2", 20230901), became("3", 20240101)}, {"3"}},
      {{became("3", 20240201), became("4", 20240301), became("3", 20240401)}, {"3", "4"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(windowVersions(c.history, start), core::testing::IsOkAndHolds(c.kept));
  }
  // A snapshot number that is not a valid date makes windowVersions fail instead of returning
  // versions.
  EXPECT_FALSE(windowVersions({became("1", 20241399)}, start).has_value());
}

}  // namespace
}  // namespace selector
