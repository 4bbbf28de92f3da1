// The Bioconductor plan: --for-cran packages over the combined graph, the
// pins of that graph, the hint of CRAN packages, the selection key and the
// R versions that binaries are fetched for.
#include "cmd/zelv-offline-downloader/get_bioconductor/bioc_plan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/get_bioconductor/bioc_binaries.hpp"
#include "cmd/zelv-offline-downloader/reqspec/r_requirements.hpp"
#include "cmd/zelv-offline-downloader/rmirror/selection_keys.hpp"
#include "cmd/zelv-offline-downloader/selector/closure.hpp"
#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using core::testing::IsError;
using core::testing::IsErrorWith;
using rsfgraph::testing::At;
using rsfgraph::testing::File;
using rsfgraph::testing::Package;
using rsfgraph::testing::TempFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testsupport::TempDir;
using testsupport::WriteFile;
using BiocRecord = rsftypes::FullPackageRecordWithRepo;

// Bioconductor: limma needs BiocGenerics and the CRAN package Rcpp. CRAN:
// seurat needs limma, Rcpp needs nothing.
class ForCRANRoots : public ::testing::Test {
 protected:
  // A parse failure is flagged by EXPECT_OK, and the test goes on with empty requirements rather
  // than stopping.
  static reqspec::ParsedRequirements parse(std::string_view own, std::string_view cran) {
    auto parsed = reqspec::ParseBioc(own, cran);
    EXPECT_OK(parsed);
    return parsed.value_or(reqspec::ParsedRequirements{});
  }
  // Names come out in the iteration order of Requirements, which the ElementsAre checks below
  // depend on.
  static std::vector<std::string> names(const requirements::Requirements& reqs) {
    std::vector<std::string> out;
    for (const auto& [name, requirement] : reqs) out.push_back(name);
    return out;
  }
  // Resolves over both fixture files, with `own` as the Bioconductor lines and `cran` as the
  // --for-cran lines.
  core::Result<cmd::ForCRANRoots> roots(std::string_view own, std::string_view cran) const {
    return withForCRANRoots(context::Context(), bioc_.path().string(), cran_.path().string(),
                            parse(own, cran));
  }

  // Both packages sit in one snapshot dated 2024-06-01 in the "bioc" sub-repository; limma imports
  // one Bioconductor package and one CRAN package.
  TempFile bioc_{std::vector<BiocRecord>{
      Package<BiocRecord>("BiocGenerics", {At("20240601", {File("0.1")})}, "bioc"),
      Package<BiocRecord>("limma", {At("20240601", {File("3.1", "Imports: BiocGenerics, Rcpp", "", "l")})},
                          "bioc")}};
  // CRAN snapshots are dated 2024-01-01 and 2024-05-01, both before the Bioconductor one, so
  // forCRANPins finds a CRAN pin.
  TempFile cran_{std::vector<rsftypes::FullPackageRecord>{
      Package("Rcpp", {At("20240101", {File("1.0")})}),
      Package("seurat", {At("20240501", {File("5.0", "Imports: limma", "", "s")})})}};
};

TEST_F(ForCRANRoots, WithoutForCRANLinesTheRequirementsStandAndNoCRANFileIsNeeded) {
  // An empty CRAN path is accepted here because nothing is named for CRAN.
  auto unchanged = withForCRANRoots(context::Context(), bioc_.path().string(), "", parse("limma\n", ""));
  ASSERT_OK(unchanged);
  EXPECT_THAT(names(unchanged->Requirements.Reqs), ElementsAre("limma"));
  EXPECT_THAT(unchanged->Warnings, IsEmpty());
  // The same empty path with a --for-cran name fails before any graph is built.
  EXPECT_THAT(withForCRANRoots(context::Context(), bioc_.path().string(), "", parse("", "seurat\n")),
              IsErrorWith("the CRAN manifest is needed to resolve --for-cran names"));
}

TEST_F(ForCRANRoots, CandidatesBecomeBioconductorRootsOrGiveWayToTheirBioconductorDependencies) {
  // Bioconductor packages named for CRAN and unknown names are roots of their own.
  auto own = roots("", "limma\nnowhere\n");
  ASSERT_OK(own);
  // limma resolves in Bioconductor and nowhere resolves in neither source; both become roots
  // straight from the --for-cran part, with no second pass and so no warnings.
  EXPECT_THAT(names(own->Requirements.Reqs), ElementsAre("limma", "nowhere"));
  EXPECT_THAT(own->Warnings, IsEmpty());

  // A CRAN package, on a Bioconductor line too, gives way to what it needs of Bioconductor.
  auto needed = roots("seurat\n", "seurat\n");
  ASSERT_OK(needed);
  // seurat resolves in CRAN, so it leaves the roots even though it was also a Bioconductor line,
  // and the second closure adds limma and its BiocGenerics.
  EXPECT_THAT(names(needed->Requirements.Reqs), ElementsAre("BiocGenerics", "limma"));
  EXPECT_THAT(needed->Warnings, IsEmpty());  // Rcpp resolves in CRAN

  // CRAN packages that need nothing of Bioconductor leave no root: the version is omitted.
  EXPECT_THAT(roots("", "Rcpp\n"), IsError(selector::ErrNoneResolved()));
}

TEST_F(ForCRANRoots, BioconductorSnapshotBeforeEveryCRANSnapshotIsRefused) {
  // Its only snapshot, dated 2023-11-01, predates the first CRAN snapshot of 2024-01-01, so
  // forCRANPins fails before anything is resolved.
  const TempFile early{
      std::vector<BiocRecord>{Package<BiocRecord>("limma", {At("20231101", {File("3.0")})}, "bioc")}};
  EXPECT_THAT(
      withForCRANRoots(context::Context(), early.path().string(), cran_.path().string(), parse("", "Rcpp\n")),
      IsErrorWith("CRAN has no snapshot on or before 2023-11-01, the date of the Bioconductor snapshot"));
}

TEST(FormatCRANDependencyHint, ListsTheNamesAndTheAbsoluteRequirementsPath) {
  // fs::absolute resolves against the current directory, so the expected text builds the same path
  // from current_path.
  EXPECT_EQ(formatCRANDependencyHint("3.18", "reqs/bioc.txt", {"a", "b"}),
            "CRAN packages needed by this set (download them with `get cran`):\n  a\n  b\n"
            "Tip: add `--for-bioconductor 3.18 " +
                (fs::current_path() / "reqs/bioc.txt").string() +
                "` to a CRAN requirements file to include them.");
}

TEST(RSFSelectionKeyBioc, CoversTheWindowTheFileItsCRANPartAndTheCRANCheckpoint) {
  TempDir dir;
  const std::string plain = (dir.path() / "plain.txt").string();
  const std::string with_cran = (dir.path() / "with_cran.txt").string();
  WriteFile(plain, "limma\n");
  WriteFile(with_cran, "limma\n--for-cran cran.txt\n");
  WriteFile(dir.path() / "cran.txt", "seurat\n");

  // With no file and no since window the key is empty; a window alone gives only its since part.
  EXPECT_THAT(rsfSelectionKeyBioc("", ""), core::testing::IsOkAndHolds(""));
  EXPECT_THAT(rsfSelectionKeyBioc("", "2024-01-01"), core::testing::IsOkAndHolds("since=2024-01-01"));
  auto key = rsfSelectionKeyBioc(plain, "", "20240701");
  ASSERT_OK(key);
  // A file without a --for-cran line adds a filein part and no cran part, while the since part
  // stays with an empty value.
  EXPECT_THAT(*key, StartsWith("since=|filein="));
  EXPECT_EQ(key->find("|cran"), std::string::npos);
  auto keyed = rsfSelectionKeyBioc(with_cran, "", "20240701");
  ASSERT_OK(keyed);
  // With --for-cran the key also carries a 64-hex-character digest of the CRAN file and the
  // checkpoint given as the third argument.
  EXPECT_THAT(*keyed, ::testing::MatchesRegex(
                          "since=\\|filein=[0-9a-f]{64}\\|cran=[0-9a-f]{64}\\|cran-checkpoint=20240701"));
  // A change of the CRAN file changes the key.
  WriteFile(dir.path() / "cran.txt", "seurat\nRcpp\n");
  // Rewriting only cran.txt, with the requirements file left the same, must give a different key.
  EXPECT_THAT(rsfSelectionKeyBioc(with_cran, "", "20240701"),
              ::testing::Not(core::testing::IsOkAndHolds(*keyed)));
}

TEST(NarrowBiocRVersions, KeepsThePinnedRVersionsThatWereAskedFor) {
  const metadata::BiocConfig config{.RVerForBiocVer = {{"3.19", "4.4"}, {"3.20", "4.4"}, {"3.21", "4.5"}}};
  // An empty request keeps every pinned version; 3.18 has no pin and yields the only notice. The
  // map is keyed by version, so the comparison does not depend on input order.
  const BiocRVersions all = narrowBiocRVersions(config, {"3.21", "3.20", "3.19", "3.18"}, {});
  EXPECT_EQ(all.RVersions,
            (std::map<std::string, std::string>{{"3.19", "4.4"}, {"3.20", "4.4"}, {"3.21", "4.5"}}));
  EXPECT_THAT(all.Notices,
              ElementsAre("No R version is known for Bioconductor 3.18; skipping its binaries."));

  // Requesting 4.4 and 4.3 keeps 3.20 (pinned to 4.4) and drops 3.21 (pinned to 4.5); the notice
  // lists the request in its given order.
  const BiocRVersions some = narrowBiocRVersions(config, {"3.21", "3.20"}, {"4.4", "4.3"});
  EXPECT_EQ(some.RVersions, (std::map<std::string, std::string>{{"3.20", "4.4"}}));
  EXPECT_THAT(some.Notices,
              ElementsAre("Bioconductor 3.21 pins R 4.5, which is not among the requested R versions "
                          "(4.4, 4.3); skipping its binaries."));

  // Without a config, every version counts as unpinned.
  EXPECT_THAT(narrowBiocRVersions(std::nullopt, {"3.19"}, {}).Notices,
              ElementsAre("No R version is known for Bioconductor 3.19; skipping its binaries."));
}

}  // namespace
}  // namespace cmd
