// The binary build hash: its bytes, what changes it, and the report of
// LinkingTo dependencies that resolve nowhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "graph/ash.hpp"
#include "testsupport/rfixture/rfixture.hpp"
#include "services/metrics/metrics.hpp"
#include "slog/testing/capture.hpp"

namespace rsfgraph {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using testing::At;
using testing::File;
using testing::Load;
using testing::Package;
using ::testing::HasSubstr;

// The expected digests fix the exact bytes AshV2 returns. Any change in how the package hash and
// its closure are combined makes this test fail.
TEST(AshV2, Vectors) {
  EXPECT_EQ(graph::AshV2("abc", {}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Members sorted, repeats and order of the closure playing no part; the empty text is a member.
  const std::map<graph::PackageLink, graph::PackageMeta> closure = {
      {{1, 3}, {.SHA256Hash = "sha-of-Rcpp"}},
      {{1, 1}, {.SHA256Hash = "sha-of-BH"}},
      {{2, 9}, {.SHA256Hash = "sha-of-Rcpp"}},
      {{1, 7}, {.SHA256Hash = ""}},
  };
  // Links {1, 3} and {2, 9} carry the same hash text. This vector also fixes how two different
  // links with an equal hash are counted.
  EXPECT_EQ(graph::AshV2("sha-of-pkg", closure), "12da4265753f24ae12a49fc27c65d8d7744cf747f8d7c5a39574808bfd1c751b");
}

// One source with seven packages. Rcpp moves at 20240301 and dplyr at 20240201, so a test can
// compare hashes from before and after each dependency moves.
class Ash : public ::testing::Test {
 protected:
  void SetUp() override {
    // The LinkingTo targets xx, yy and zz of "unres" are never loaded, so they resolve nowhere.
    // The fourth File argument (u1, u2, u3) is the path that HistoricalVersionMeta is checked
    // against.
    repo_ = Load({
        Package("Rcpp", {At("20240101", {File("1.0")}), At("20240301", {File("1.1")})}),
        Package("dplyr", {At("20240101", {File("1.0")}), At("20240201", {File("1.1")})}),
        Package("solo", {At("20240101", {File("1.0")})}),
        Package("once", {At("20240101", {File("1.0", "LinkingTo: Rcpp")})}),
        Package("twice", {At("20240101", {File("1.0", "LinkingTo: Rcpp, Rcpp (>= 1.0)")})}),
        Package("user", {At("20240101", {File("1.0", "LinkingTo: Rcpp\nImports: dplyr")})}),
        Package("unres", {At("20240101", {File("1.0", "LinkingTo: zz, methods, yy", "", "u1")}),
                          At("20240201", {File("2.0", "LinkingTo: yy, zz", "", "u2")}),
                          At("20240301", {File("3.0", "LinkingTo: yy, zz, xx", "", "u3")})}),
    });
    ASSERT_NE(repo_, nullptr);
  }

  // Pins source 1 alone at the snapshot parsed from `at`. The trailing 1 is the id under which
  // that source is keyed in Sources().
  std::vector<graph::SourceSnapshot> Pins(std::string_view at) const {
    return {{repo_->Sources().at(1), graph::ToSnapshot(at), 1}};
  }

  // Resolves the name at the pin, then hashes it for R 4.3.0. On a failure it records the error
  // and returns an empty string, so the comparisons that follow still run.
  std::string AshOf(std::string_view name, std::string_view at) const {
    const auto pins = Pins(at);
    auto link = repo_->Package({}, name, pins);
    EXPECT_OK(link);
    auto ash = repo_->CalculateAsh(util::ParseNewVersion("4.3.0").value(), *link, pins);
    EXPECT_OK(ash);
    return ash.value_or("");
  }

  // Both results are dereferenced unchecked, so the name must resolve at the given snapshot.
  graph::PackageMeta MetaOf(std::string_view name, std::string_view at) const {
    return *repo_->PackageMeta(*repo_->Package({}, name, Pins(at)));
  }

  std::shared_ptr<graph::RepoGraphR> repo_;
};

// Each expected value is built by hand from the package's own SHA256Hash plus the metas of its
// LinkingTo targets. If any other field, such as Imports, entered the hash, these equalities would
// break.
TEST_F(Ash, OverTheLinkingToClosureOnly) {
  EXPECT_EQ(AshOf("solo", "latest"), graph::AshV2(MetaOf("solo", "latest").SHA256Hash, {}));
  const graph::PackageLink rcpp = *repo_->Package({}, "Rcpp", Pins("20240115"));
  const std::map<graph::PackageLink, graph::PackageMeta> closure = {{rcpp, *repo_->PackageMeta(rcpp)}};
  // "once" has one version, so its meta at latest is the one served at 20240115. The closure holds
  // Rcpp as resolved at 20240115, which is Rcpp 1.0.
  EXPECT_EQ(AshOf("once", "20240115"), graph::AshV2(MetaOf("once", "latest").SHA256Hash, closure));
  // "twice" names Rcpp twice in LinkingTo, yet it hashes against the same one-entry closure as
  // "once".
  EXPECT_EQ(AshOf("twice", "20240115"), graph::AshV2(MetaOf("twice", "latest").SHA256Hash, closure));

  // Imports moving leaves the hash; the LinkingTo target moving changes it.
  EXPECT_EQ(AshOf("user", "20240115"), AshOf("user", "20240215"));
  // At 20240215 only dplyr has moved (1.0 to 1.1). At 20240315 Rcpp is 1.1, so only this second
  // pair differs.
  EXPECT_NE(AshOf("user", "20240215"), AshOf("user", "20240315"));
}

TEST_F(Ash, UnresolvedLinkingToIsCountedEachTimeAndLoggedOnce) {
  slog::testing::CaptureLog log;
  // The counter is read before and subtracted after, so counts left by other tests in the same
  // process do not matter.
  const std::uint64_t before = metrics::AshUnresolvedDepsTotal("1", "other");
  AshOf("unres", "20240115");  // zz, yy (methods is a base package)
  AshOf("unres", "20240215");  // yy, zz: the same set
  AshOf("unres", "20240215");
  AshOf("unres", "20240315");  // one more
  // Two for each of the three calls that miss {yy, zz}, plus three for the call that also misses
  // xx. The counter grows on every call, even when the same set repeats.
  EXPECT_EQ(metrics::AshUnresolvedDepsTotal("1", "other") - before, 2u + 2u + 2u + 3u);
  std::vector<std::string> warnings;
  for (const std::string& line : log.Lines()) {
    if (line.starts_with("WARN")) warnings.push_back(line);
  }
  // Four calls give two warnings: {zz, yy} and {yy, zz} are the same set and warn once, and the
  // new set {xx, yy, zz} warns again. The names are listed sorted.
  EXPECT_THAT(warnings,
              ::testing::ElementsAre(
                  "WARN Wendry cannot resolve package dependencies. It will serve the package from source because "
                  "no published binary matches package=unres source_id=1 unresolved_deps=yy,zz r_version=4.3.0 "
                  "pin_sources=1",
                  HasSubstr("unresolved_deps=xx,yy,zz")));
}

TEST_F(Ash, HistoricalVersions) {
  const auto r = util::ParseNewVersion("4.3.0").value();
  // user 1.0 first appeared when Rcpp was 1.0: its historical hash is the one of then.
  auto historical = repo_->HistoricalVersionAsh(r, 1, "user", "1.0", Pins("latest"));
  ASSERT_OK(historical);
  EXPECT_EQ(*historical, AshOf("user", "20240101"));
  // At latest Rcpp is 1.1, so the current hash of "user" differs from the historical one.
  EXPECT_NE(*historical, AshOf("user", "latest"));
  // solo's LinkingTo targets never moved: the same as now.
  EXPECT_EQ(*repo_->HistoricalVersionAsh(r, 1, "solo", "1.0", Pins("latest")), AshOf("solo", "latest"));

  // HistoricalVersionMeta finds a build by its version string rather than by snapshot. The path u2
  // confirms the 2.0 record was picked.
  EXPECT_EQ(repo_->HistoricalVersionMeta(1, "unres", "2.0", {})->Path, "u2");
  // An unknown version and an unknown source id (5) both give UnrecognizedPackage.
  EXPECT_THAT(repo_->HistoricalVersionMeta(1, "unres", "9.9", {}), IsError(graph::UnrecognizedPackage()));
  EXPECT_THAT(repo_->HistoricalVersionMeta(5, "unres", "2.0", {}), IsError(graph::UnrecognizedPackage()));
  // With no pins the historical hash cannot pick a base snapshot. The error names the missing pin
  // for source 1.
  EXPECT_THAT(repo_->HistoricalVersionAsh(r, 1, "user", "1.0", {}),
              IsErrorWith(HasSubstr("basePins has no entry for base source 1 backing source 1")));
}

}  // namespace
}  // namespace rsfgraph
