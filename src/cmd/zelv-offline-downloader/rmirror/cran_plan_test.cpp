// The CRAN plan: --bioc-snapshot values, the CRAN dependencies of Bioconductor
// packages at chosen pins, the closure with its subset snapshot file, and the
// wording of every warning.
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/reqspec/r_requirements.hpp"
#include "cmd/zelv-offline-downloader/selector/closure.hpp"
#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"
#include "testsupport/rfixture/rfixture.hpp"
#include "util/hash.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using core::testing::IsError;
using core::testing::IsErrorWith;
using testsupport::TempDir;
using rsfgraph::testing::At;
using rsfgraph::testing::File;
using rsfgraph::testing::Package;
using rsfgraph::testing::Removed;
using rsfgraph::testing::TempFile;
using selector::Warning;
using selector::WarningKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using BiocRecord = rsftypes::FullPackageRecordWithRepo;

constexpr char kPinFormat[] = "expected VERSION=DATE (for example 3.21=2025-11-12)";

// With no values the result is no pins at all, not an empty map. Spaces around the version and the
// date are trimmed. The map orders pins by version text whatever order the flags came in. Each
// refusal quotes the value exactly as given, followed by kPinFormat.
TEST(ParseBiocSnapshotFlags, ValuesAndRefusals) {
  EXPECT_THAT(parseBiocSnapshotFlags({}), core::testing::IsOkAndHolds(std::nullopt));
  EXPECT_THAT(parseBiocSnapshotFlags({" 3.21 = 2025-11-12 ", "3.20=2025-01-31"}),
              core::testing::IsOkAndHolds(BiocSnapshotPins{{"3.20", "2025-01-31"}, {"3.21", "2025-11-12"}}));
  // The refused shapes, in order: no "=", an empty date, an empty version, a day the month lacks,
  // and a date in another layout.
  for (const char* value : {"3.21", "3.21=", "=2025-11-12", "3.21=2025-11-31", "3.21=12 Nov 2025"}) {
    EXPECT_THAT(parseBiocSnapshotFlags({value}),
                IsErrorWith(fmt::format("--bioc-snapshot {}: {}", value, kPinFormat)));
  }
  // Trimming makes "3.21 " the same version as "3.21", so it counts as a duplicate; the error
  // quotes the second value untrimmed.
  EXPECT_THAT(
      parseBiocSnapshotFlags({"3.21=2025-01-01", "3.21 =2025-01-01"}),
      IsErrorWith("--bioc-snapshot 3.21 =2025-01-01: Bioconductor version 3.21 was given more than once"));
}

// A pin is accepted only for a version that has marked lines in the roots. Comments follow the
// map's text order, so "3.10" comes before "3.9", because '1' sorts before '9'.
TEST(BiocSnapshotPins, TargetsAndComments) {
  const requirements::BiocRoots roots = {{"3.21", {{"limma", {.Name = "limma"}}}}};
  EXPECT_OK(checkBiocOverrideTargets(roots, {{"3.21", "2025-01-01"}}));
  EXPECT_THAT(
      checkBiocOverrideTargets(roots, {{"3.20", "2025-01-01"}, {"3.21", "2025-01-01"}}),
      IsErrorWith("--bioc-snapshot 3.20=2025-01-01: no --for-bioconductor target or marked line is for "
                  "Bioconductor 3.20"));
  EXPECT_EQ(biocSnapshotComments(std::nullopt), "");
  EXPECT_EQ(biocSnapshotComments(BiocSnapshotPins{{"3.9", "2024-01-01"}, {"3.10", "2025-01-01"}}),
            "# --bioc-snapshot 3.10=2025-01-01\n# --bioc-snapshot 3.9=2024-01-01\n");
}

// Dereferences the parse result unchecked, so only well-formed YYYY-MM-DD literals may be passed.
timetext::Time Date(std::string_view text) {
  return timetext::Parse(timetext::Layout::kDate, text)->time;
}

// The list runs newest first. 2024-02-15 falls between snapshots and gives 2024-02-01. A date
// equal to a snapshot selects it, so the bound is inclusive. A date before every snapshot gives no
// snapshot, not an error. The last case expects an error from a snapshot built from a raw number.
TEST(NewestOnOrBefore, WalksNewestFirst) {
  const std::vector<graph::Snapshot> snapshots = {
      graph::ToSnapshot("2024-03-01"), graph::ToSnapshot("2024-02-01"), graph::ToSnapshot("2024-01-01")};
  EXPECT_THAT(newestOnOrBefore(snapshots, Date("2024-02-15")),
              core::testing::IsOkAndHolds(graph::ToSnapshot("2024-02-01")));
  EXPECT_THAT(newestOnOrBefore(snapshots, Date("2024-03-01")),
              core::testing::IsOkAndHolds(graph::ToSnapshot("2024-03-01")));
  EXPECT_THAT(newestOnOrBefore(snapshots, Date("2023-12-31")), core::testing::IsOkAndHolds(std::nullopt));
  EXPECT_FALSE(newestOnOrBefore(std::vector{graph::Snapshot(20241399)}, Date("2025-01-01")).has_value());
}

// Kinds without a sentence of their own (MissingCRANDependency here, and any out-of-range value)
// fall back to the quoted name with the kind's integer in parentheses. In that fallback an inner
// quote of the name is backslash-escaped.
TEST(FormatClosureWarning, EveryKind) {
  struct Case {
    Warning warning;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{WarningKind::NoBinary, "Rcpp", "1.0.12"},
       "Warning: no binary is available for Rcpp 1.0.12; it will be installed from source."},
      {{WarningKind::CrossRepository, "limma"},
       "Warning: dependency \"limma\" is in a different repository and will not be downloaded."},
      {{WarningKind::MissingDependency, "gone"},
       "Warning: dependency \"gone\" is not available in this repository and will not be downloaded. This is "
       "expected for packages that ship with R itself."},
      {{WarningKind::RequestedNotFound, "tpyo"},
       "Warning: requested package \"tpyo\" was not found in this repository and will not be downloaded. "
       "Check the "
       "spelling in your requirements file."},
      {{WarningKind::RequestedUnavailable, "old"},
       "Warning: requested package \"old\" is no longer available in this repository, so its dependencies "
       "could "
       "not be determined. The package will be downloaded, but you may need to add the packages it requires "
       "to "
       "your requirements file."},
      {{WarningKind::MissingCRANDependency, "odd\"name"}, "Warning: \"odd\\\"name\" (5)"},
      {{WarningKind::RequestedVersionNotFound, "pkg", "==9.9.9"},
       "Warning: requested package \"pkg\" has no version matching ==9.9.9 in any snapshot. Version "
       "requirements do not narrow an R download: every version of it will be downloaded."},
      {{static_cast<WarningKind>(9), "x"}, "Warning: \"x\" (9)"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatClosureWarning(c.warning), c.text);
}

// A Bioconductor version 3.19 beside a CRAN file whose newest snapshot is 2024-03-01.
class CRANDepsOfBiocRoots : public ::testing::Test {
 protected:
  // Bioconductor 3.19 has a single snapshot, 2024-02-01. "one" reaches CRAN through cranDep, "two"
  // reaches Bioconductor through biocDep, and both import shared.
  const TempFile bioc_{std::vector<BiocRecord>{
      Package<BiocRecord>("one", {At("20240201", {File("1.0", "Imports: shared, cranDep", "", "one")})},
                          "bioc"),
      Package<BiocRecord>("two", {At("20240201", {File("1.0", "Imports: shared, biocDep", "", "two")})},
                          "bioc"),
      Package<BiocRecord>("biocDep", {At("20240201", {File("1.0", "", "", "bdep")})}, "bioc"),
  }};
  // The newest CRAN snapshot is 2024-03-01, the date shared is removed. That makes shared
  // unresolvable there although the file has it.
  const TempFile cran_{std::vector<rsftypes::FullPackageRecord>{
      Package("cranDep", {At("20240101", {File("1.0", "Depends: deeper", "", "cdep")})}),
      Package("deeper", {At("20240101", {File("1.0", "", "", "deeper")})}),
      // In CRAN once, but not at the newest snapshot.
      Package("shared", {At("20240101", {File("1.0", "", "", "shared")}), Removed("20240301")}),
  }};
  std::vector<std::string> fetched_;
  // Records every version asked for, so tests can see how often and when fetching happened. Only
  // 3.19 yields a file; any other version fails with a message the tests match.
  BiocRSFFetcher fetcher_ = [this](const std::string& version) -> core::Result<std::string> {
    fetched_.push_back(version);
    if (version != "3.19") return core::fail("no such version {}", version);
    return bioc_.path().string();
  };

  // Uses a default context and the fixture's CRAN file; pins default to none.
  core::Result<CRANNames> deps(const requirements::BiocRoots& roots,
                               std::optional<BiocSnapshotPins> pins = {}) {
    return cranDepsOfBiocRoots({}, roots, cran_.path().string(), fetcher_, pins);
  }
};

// Only Name is set on each entry. The map orders by name, so the order of the input list does not
// matter.
requirements::Requirements Reqs(std::vector<std::string> names) {
  requirements::Requirements reqs;
  for (std::string& name : names) reqs[name].Name = std::move(name);
  return reqs;
}

// cranDep is kept, and deeper through cranDep's Depends line; the names come back sorted. biocDep
// resolves inside Bioconductor, so it is not a CRAN name. Warnings are not deduplicated: shared is
// reported twice as CrossRepository. 3.19 is fetched once.
TEST_F(CRANDepsOfBiocRoots, CRANNamesOfTheClosureAtBothPins) {
  auto found = deps({{"3.19", Reqs({"two", "one"})}});
  ASSERT_OK(found);
  EXPECT_THAT(found->Names, ElementsAre("cranDep", "deeper"));
  const Warning shared{WarningKind::CrossRepository, "shared"};
  EXPECT_THAT(found->Warnings, ElementsAre(shared, shared));
  EXPECT_THAT(fetched_, ElementsAre("3.19"));
}

// The key is "3.19:" followed by the lowercase hex SHA-256 of the file the fetcher returned. Empty
// roots give an empty key without fetching. A fetcher error passes through with its message
// unchanged.
TEST_F(CRANDepsOfBiocRoots, TheCheckpointKeyNamesEachVersionsSnapshotFile) {
  auto digest = util::ComputeSha256(bioc_.path());
  ASSERT_OK(digest);
  EXPECT_THAT(biocCheckpointKey({{"3.19", Reqs({"one"})}}, fetcher_),
              core::testing::IsOkAndHolds(fmt::format("3.19:{:02x}", fmt::join(*digest, ""))));
  EXPECT_THAT(biocCheckpointKey({}, fetcher_), core::testing::IsOkAndHolds(""));
  EXPECT_THAT(biocCheckpointKey({{"3.18", Reqs({"one"})}}, fetcher_), IsErrorWith("no such version 3.18"));
}

// Every name found in neither repository is gathered into one error, sorted (aa before zz),
// instead of failing at the first.
TEST_F(CRANDepsOfBiocRoots, Failures) {
  EXPECT_THAT(deps({{"3.19", Reqs({"one", "zz", "aa"})}}),
              IsErrorWith("not found in Bioconductor 3.19 or CRAN: aa, zz"));
  EXPECT_THAT(deps({{"3.18", Reqs({"one"})}}), IsErrorWith("no such version 3.18"));
  // Pins are checked before anything is fetched.
  fetched_.clear();
  // A pin for a version with no marked lines fails before the fetcher is called; fetched_ stays
  // empty.
  EXPECT_THAT(deps({{"3.19", Reqs({"one"})}}, BiocSnapshotPins{{"3.20", "2024-02-01"}}),
              IsErrorWith(HasSubstr("no --for-bioconductor target or marked line is for Bioconductor 3.20")));
  EXPECT_THAT(fetched_, IsEmpty());
  // The only 3.19 snapshot is 2024-02-01, so a pin one day earlier finds none; a pin on that very
  // date succeeds.
  EXPECT_THAT(
      deps({{"3.19", Reqs({"one"})}}, BiocSnapshotPins{{"3.19", "2024-01-31"}}),
      IsErrorWith("--bioc-snapshot 3.19=2024-01-31: no Bioconductor 3.19 snapshot on or before 2024-01-31"));
  EXPECT_OK(deps({{"3.19", Reqs({"one"})}}, BiocSnapshotPins{{"3.19", "2024-02-01"}}));
}

// This CRAN file's newest snapshot, 2024-01-15, predates Bioconductor 3.19's only snapshot,
// 2024-02-01. Without a pin there is nothing to pair, so the call fails.
TEST_F(CRANDepsOfBiocRoots, ABiocVersionNewerThanTheNewestCRANSnapshot) {
  const TempFile cran(std::vector<rsftypes::FullPackageRecord>{
      Package("cranDep", {At("20240115", {File("1.0", "", "", "cdep")})})});
  EXPECT_THAT(
      cranDepsOfBiocRoots({}, {{"3.19", Reqs({"one"})}}, cran.path().string(), fetcher_, std::nullopt),
      IsErrorWith(
          "Bioconductor 3.19 has no snapshot on or before 2024-01-15, the date of the CRAN snapshot"));
}

// A CRAN file of three snapshots, copied to "<checkpoint>.rsf.original".
class PlanCRANFileIn : public ::testing::Test {
 protected:
  // Package a imports b at 2024-01-01 and c at 2024-03-01, so only a sweep over every snapshot
  // reaches both. The file is copied because the TempFile is destroyed when SetUp returns.
  void SetUp() override {
    const TempFile file(std::vector<rsftypes::FullPackageRecord>{
        Package("a", {At("20240101", {File("1.0", "Imports: b", "", "a1")}),
                      At("20240301", {File("2.0", "Imports: c", "", "a2")})}),
        Package("b", {At("20240101", {File("1.0", "", "", "b")})}),
        Package("c", {At("20240301", {File("1.0", "", "", "c")})}),
        Package("extra", {At("20240101", {File("1.0", "LinkingTo: b", "", "x")})}),
        Package("unrelated", {At("20240101", {File("1.0", "", "", "u")})}),
    });
    fs::copy_file(file.path(), original_);
  }

  // If parsing fails, EXPECT_OK marks the test failed, yet an empty ParsedRequirements is still
  // planned so the call runs.
  core::Result<CRANPlan> plan(std::string_view requirements, std::vector<std::string> extra = {},
                              std::optional<timetext::Time> since = {}) {
    auto parsed = reqspec::ParseCRAN(requirements);
    EXPECT_OK(parsed);
    return planCRANFileIn({}, original_.string(), subset_.string(), extra,
                          parsed.value_or(reqspec::ParsedRequirements{}), since);
  }

  // The package names of the subset file.
  std::vector<std::string> SubsetNames() {
    // Source 1 of the written subset file holds its packages; the names are sorted because the
    // test compares them in order.
    auto graph = rsfgraph::CRANSource{}.BuildRepoGraphFromFile(subset_);
    EXPECT_OK(graph);
    std::vector<std::string> names;
    if (!graph) return names;
    for (const auto& [name, tree] : (*graph)->Sources().at(1)->Packages()) names.emplace_back(name);
    std::ranges::sort(names);
    return names;
  }

  TempDir dir_;
  fs::path original_ = dir_.path() / "20240301.rsf.original";
  fs::path subset_ = dir_.path() / "20240301.rsf";
};

// The closure holds a, b and c from the requirement, plus extra from extra_names; extra's
// LinkingTo b is already there. unrelated is left out. nope only warns, because a resolves.
// Without a window Retained stays empty. The full graph still counts all five packages.
TEST_F(PlanCRANFileIn, ClosureOverEverySnapshotWithExtraNames) {
  auto planned = plan("a\nnope\n", {"extra"});
  ASSERT_OK(planned);
  std::vector<std::string> names;
  for (const auto& [name, requirement] : planned->Subset.Closure) names.push_back(requirement.Name);
  EXPECT_THAT(names, ElementsAre("a", "b", "c", "extra"));
  EXPECT_THAT(planned->Subset.Warnings, ElementsAre(Warning{WarningKind::RequestedNotFound, "nope"}));
  EXPECT_EQ(planned->Subset.Retained, std::nullopt);
  EXPECT_THAT(SubsetNames(), ElementsAre("a", "b", "c", "extra"));
  EXPECT_EQ(planned->Graph->PackageCount(1).value(), 5u);
}

// a's 1.0 and 2.0 miss ==9.9.9, and c's only 1.0 misses >=2; b>=1.0 matches. nope gets
// RequestedNotFound, not a version warning. The version text drops no package from the subset.
TEST_F(PlanCRANFileIn, VersionTextThatMatchesNoVersionIsWarnedOf) {
  // a has 1.0 and 2.0; b has 1.0; a name the repository lacks is warned of as such.
  auto planned = plan("a==9.9.9\nb>=1.0\nc>=2\nnope==1\n");
  ASSERT_OK(planned);
  EXPECT_THAT(planned->Subset.Warnings,
              ElementsAre(Warning{WarningKind::RequestedNotFound, "nope"},
                          Warning{WarningKind::RequestedVersionNotFound, "a", "==9.9.9"},
                          Warning{WarningKind::RequestedVersionNotFound, "c", ">=2"}));
  EXPECT_THAT(SubsetNames(), ElementsAre("a", "b", "c"));
}

// A --since window makes the subset writer report what it retained. Here nothing is archived and
// the subset still has a, b and c.
TEST_F(PlanCRANFileIn, TheWindowNarrowsTheSubset) {
  auto planned = plan("a\n", {}, Date("2024-02-01"));
  ASSERT_OK(planned);
  ASSERT_TRUE(planned->Subset.Retained.has_value());
  EXPECT_THAT(planned->Subset.Retained->ArchivedVersions, IsEmpty());
  EXPECT_THAT(SubsetNames(), ElementsAre("a", "b", "c"));
}

// Directive and comment lines name no package, so the subset file is written empty, with its
// .sha256.txt beside it.
TEST_F(PlanCRANFileIn, DirectivesOnlyGiveAnEmptySubset) {
  auto planned = plan("--since 2024-01-01\n# nothing else\n");
  ASSERT_OK(planned);
  EXPECT_THAT(planned->Subset.Closure, IsEmpty());
  EXPECT_THAT(planned->Subset.Warnings, IsEmpty());
  EXPECT_EQ(fs::file_size(subset_), 0u);
  EXPECT_TRUE(fs::exists(subset_.string() + ".sha256.txt"));
}

// When no requested name resolves, the call fails with ErrNoneResolved and no subset file is
// written.
TEST_F(PlanCRANFileIn, Failures) {
  auto unknown = plan("nope\nNope\n");
  EXPECT_THAT(unknown, IsError(selector::ErrNoneResolved()));
  EXPECT_THAT(unknown,
              IsErrorWith(StartsWith("unable to resolve dependencies for the requested packages: selector: "
                                     "none of the requested packages")));
  EXPECT_FALSE(fs::exists(subset_));
  // A missing original fails while building the graph.
  EXPECT_THAT(planCRANFileIn({}, (dir_.path() / "missing").string(), subset_.string(), {}, {}, std::nullopt),
              IsErrorWith(StartsWith("unable to build graph from ")));
  // A subset path in a missing directory fails while writing.
  EXPECT_THAT(
      planCRANFileIn({}, original_.string(), (dir_.path() / "no" / "x.rsf").string(), {}, {}, std::nullopt),
      IsErrorWith(StartsWith("unable to write subset RSF: unable to create ")));
}

}  // namespace
}  // namespace cmd
