/*
 * Checks SourceType's classification table kind by kind: names, descriptions, predicates,
 * ecosystems, RSF reader types and repository compatibility, including raw values outside the
 * named kinds. The last test checks relations between predicates for every value from -2 to 20, so
 * a new kind or a changed predicate must keep those relations or fail there.
 */
#include "store/source/source_type.hpp"

#include <gtest/gtest.h>

namespace store::source {
namespace {

using repo::RepoType;

// The internal and mirrored Bioconductor kinds share a display name and the remote, mirrored and
// ecosystem traits, but differ in description, aliasing, the internal flag and the RSF reader; the
// internal one has an empty description and reader value 0.
TEST(SourceType, TheTwoBioconductorKinds) {
  const SourceType internal = SourceType::kInternalBioc;
  const SourceType mirrored = SourceType::kBioconductor;
  EXPECT_EQ(internal.Name(), "Bioconductor");
  EXPECT_EQ(mirrored.Name(), "Bioconductor");
  EXPECT_EQ(internal.DefaultRepoDescription(), "");
  EXPECT_EQ(mirrored.DefaultRepoDescription(), "R packages from Bioconductor");
  EXPECT_FALSE(internal.Aliased());
  EXPECT_TRUE(mirrored.Aliased());
  EXPECT_EQ(internal.ToRSFReaderType(), static_cast<rsftypes::ReaderType>(0));
  EXPECT_EQ(mirrored.ToRSFReaderType(), rsftypes::ReaderType::Bioconductor);
  EXPECT_TRUE(internal.Internal());
  EXPECT_FALSE(mirrored.Internal());
  for (const SourceType type : {internal, mirrored}) {
    EXPECT_TRUE(type.Mirrored());
    EXPECT_TRUE(type.FromRemote());
    EXPECT_TRUE(type.FromBioconductor());
    EXPECT_EQ(type.Ecosystem().Name(), "bioconductor");
  }
}

// Single table entries: a CRAN snapshot counts as curated R but not curated CRAN, Open VSX is
// mirrored without being remote, and PyPI has a separate legacy type while CRAN maps to itself.
TEST(SourceType, PartsOfTheTable) {
  EXPECT_TRUE(SourceType::kCRANSnapshot.Curated());
  EXPECT_TRUE(SourceType::kCRANSnapshot.CuratedR());
  EXPECT_FALSE(SourceType::kCRANSnapshot.CuratedCRAN());
  EXPECT_TRUE(SourceType::kOpenVSX.Mirrored());
  EXPECT_FALSE(SourceType::kOpenVSX.FromRemote());
  EXPECT_EQ(SourceType::kPyPI.LegacyType(), SourceType::kPyPILegacy);
  EXPECT_EQ(SourceType::kCRAN.LegacyType(), SourceType::kCRAN);
  EXPECT_EQ(SourceType::kPyPI.ToRSFReaderType(), rsftypes::ReaderType::PyPI);
  EXPECT_EQ(SourceType::kCRANSnapshot.ToRSFReaderType(), rsftypes::ReaderType::CRAN);
  EXPECT_EQ(SourceType::kOpenVSX.DefaultRepoDescription(), "VS Code extensions from the Open VSX Registry");
  EXPECT_EQ(SourceType::kGitAgentPlugins.RepoType(), RepoType::kPlugins);
}

TEST(SourceType, CompatibleWithRepo) {
  EXPECT_TRUE(SourceType::kCuratedBioconductor.CompatibleWithRepo(RepoType::kBioconductor));
  EXPECT_TRUE(SourceType::kCuratedBioconductor.CompatibleWithRepo(RepoType::kR));
  EXPECT_FALSE(SourceType::kBioconductor.CompatibleWithRepo(RepoType::kBioconductor));
  EXPECT_TRUE(SourceType::kLocalVSX.CompatibleWithRepo(RepoType::kVSX));
  EXPECT_FALSE(SourceType::kLocalVSX.CompatibleWithRepo(RepoType::kR));
  // Among the named values 0 to 17, only 15 may be compatible with a Bioconductor repo; the
  // mirrored Bioconductor kind, checked above, is not.
  for (std::int16_t value = 0; value < 18; ++value) {
    EXPECT_FALSE(SourceType(value).CompatibleWithRepo(RepoType::kBioconductor) && value != 15) << value;
  }
  // The out-of-range value 99 still answers like an R kind: compatible with R repos and not with
  // Python ones.
  EXPECT_TRUE(SourceType(99).CompatibleWithRepo(RepoType::kR));
  EXPECT_FALSE(SourceType(99).CompatibleWithRepo(RepoType::kPython));
}

TEST(SourceType, EcosystemsAndDownloadMetrics) {
  for (const std::int16_t value : {0, 3, 8, 11, 16, 17}) {
    EXPECT_TRUE(SourceType(value).Ecosystems().empty()) << value;
  }
  const auto snapshot = SourceType::kCRANSnapshot.Ecosystems();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].Name(), "cran");
  // Download metrics split on two kinds only: values 4 and 8 through 11 are Python, and every
  // other value, including -1 and 18 outside the table, falls back to R.
  for (std::int16_t value = -1; value <= 18; ++value) {
    const bool python = value == 4 || (value >= 8 && value <= 11);
    EXPECT_EQ(SourceType(value).DownloadMetricsType().String(), python ? "python" : "r") << value;
  }
  EXPECT_EQ(DownloadSourceType(1).TableName(), "pypi_daily_downloads");
  EXPECT_EQ(DownloadSourceType(0).LegacyTableName(), "downloads");
  // A download source value of 2 has no name and no table names; all three come back empty.
  const DownloadSourceType other(2);
  EXPECT_EQ(other.String(), "");
  EXPECT_EQ(other.TableName(), "");
  EXPECT_EQ(other.LegacyTableName(), "");
}

// Relations the classification must keep, checked over every kind and beyond.
TEST(SourceType, PredicatesAgreeWithEachOther) {
  for (std::int16_t value = -2; value <= 20; ++value) {
    const SourceType t(value);
    SCOPED_TRACE(value);
    const bool defined = value >= 0 && value <= 17;
    EXPECT_EQ(t.Name().empty(), !defined);
    EXPECT_EQ(t.IsLocal(), t.FromLocal() || t.FromLocalPython() || t.FromLocalVSX());
    EXPECT_EQ(t.Curated(), t.CuratedR() || t.CuratedPyPI() || t.CuratedVSX());
    EXPECT_EQ(t.CuratedR(), t.DerivedFromCRAN() || t.DerivedFromBioc());
    EXPECT_EQ(t.CuratedBioconductor(), t.DerivedFromBioc());
    EXPECT_TRUE(!t.RSF() || t.UsesRSF());
    EXPECT_TRUE(!t.Aliased() || t.Mirrored());
    EXPECT_TRUE(!t.FromOpenVSX() || t.FromVSX());
    EXPECT_TRUE(!t.CuratedCRAN() || t.FromCRAN());
    EXPECT_TRUE(!t.CuratedPyPI() || t.FromPyPI());
    EXPECT_TRUE(!t.IsBringYourOwnBinaryEligible() || t.FromInternalR());
    EXPECT_EQ(t.FromPlugin(), t.RepoType().IsPlugins());
    EXPECT_EQ(t.FromVSX(), t.RepoType().IsVSX());
    EXPECT_EQ(t.RSF(), t.ToRSFReaderType() != static_cast<rsftypes::ReaderType>(0));
    EXPECT_EQ(t.Ecosystem().Supported(), !t.Ecosystems().empty());
    // Undefined values must report RepoType kR and no capability at all: not local, git, remote,
    // mirrored, deletable, request-accepting, RSF-using, internal or a CRAN snapshot.
    if (!defined) {
      EXPECT_EQ(t.RepoType(), RepoType::kR);
      EXPECT_FALSE(t.FromLocal() || t.FromGit() || t.FromRemote() || t.Mirrored() || t.CanDelete() ||
                   t.AcceptsPackageRequests() || t.UsesRSF() || t.Internal() || t.FromCRANSnapshot());
    }
  }
}

}  // namespace
}  // namespace store::source
