#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "rsf/types/reader_type.hpp"
#include "store/repo/repo_type.hpp"
#include "store/source/download_source_type.hpp"
#include "vulns/work/ecosystem.hpp"

namespace store::source {

// The kind of a source that feeds repositories, 0 to 17. Values outside that
// range can occur and answer with empty texts, false predicates, the R
// repository kind and no ecosystem.
class SourceType {
 public:
  constexpr SourceType() = default;
  constexpr explicit SourceType(std::int16_t value) : value_(value) {}

  static const SourceType kLocal;                // 0
  static const SourceType kCRAN;                 // 1
  static const SourceType kCuratedCRAN;          // 2
  static const SourceType kGit;                  // 3
  static const SourceType kPyPILegacy;           // 4
  static const SourceType kInternalBioc;         // 5, named "Bioconductor"
  static const SourceType kCRANSnapshot;         // 6
  static const SourceType kBioconductor;         // 7, the mirrored repository
  static const SourceType kLocalPython;          // 8
  static const SourceType kPyPI;                 // 9
  static const SourceType kCuratedPyPI;          // 10
  static const SourceType kGitPython;            // 11
  static const SourceType kLocalVSX;             // 12
  static const SourceType kOpenVSX;              // 13
  static const SourceType kCuratedVSX;           // 14
  static const SourceType kCuratedBioconductor;  // 15
  static const SourceType kLocalAgentPlugins;    // 16
  static const SourceType kGitAgentPlugins;      // 17

  constexpr std::int16_t value() const { return value_; }

  // "Local", "CRAN", "Curated CRAN", ...; empty outside 0 to 17.
  std::string_view Name() const;

  bool FromLocal() const;
  bool FromLocalPython() const;
  bool FromLocalVSX() const;
  bool IsLocal() const;
  bool FromInternalR() const;
  bool FromInternalPython() const;
  bool FromGit() const;
  bool FromPlugin() const;
  bool FromCRAN() const;
  bool FromCRANSnapshot() const;
  bool FromBioconductor() const;
  bool FromPyPI() const;
  bool FromOpenVSX() const;
  bool FromVSX() const;
  bool FromRemote() const;
  bool Mirrored() const;
  bool Aliased() const;
  bool Internal() const;
  bool Curated() const;
  bool CuratedR() const;
  bool CuratedCRAN() const;
  bool CuratedPyPI() const;
  bool CuratedVSX() const;
  bool CuratedBioconductor() const;
  bool DerivedFromCRAN() const;
  bool DerivedFromBioc() const;
  bool AcceptsPackageRequests() const;
  bool RSF() const;
  bool UsesRSF() const;
  bool CanDelete() const;
  bool IsBringYourOwnBinaryEligible() const;

  // PyPI (9) is stored as PyPI_Legacy (4); every other kind as itself.
  SourceType LegacyType() const;
  // The repository kind the source's packages belong to.
  repo::RepoType RepoType() const;
  // The source's own repository kind, or, for Curated Bioconductor, also Bioconductor.
  bool CompatibleWithRepo(repo::RepoType type) const;
  // Python for the sources of Python packages, else R.
  DownloadSourceType DownloadMetricsType() const;
  // The ecosystem of the vulnerability data: "cran", "bioconductor", "pypi",
  // "openvsx" or "unsupported"; Ecosystems lists it unless it is unsupported.
  work::Ecosystem Ecosystem() const;
  std::vector<work::Ecosystem> Ecosystems() const;
  // The kind of snapshot file the source is published in; 0 for none.
  rsftypes::ReaderType ToRSFReaderType() const;
  // The description a repository of a mirrored source gets by default, or empty.
  std::string_view DefaultRepoDescription() const;

  friend constexpr bool operator==(SourceType, SourceType) = default;

 private:
  std::int16_t value_ = 0;
};

inline constexpr SourceType SourceType::kLocal{0};
inline constexpr SourceType SourceType::kCRAN{1};
inline constexpr SourceType SourceType::kCuratedCRAN{2};
inline constexpr SourceType SourceType::kGit{3};
inline constexpr SourceType SourceType::kPyPILegacy{4};
inline constexpr SourceType SourceType::kInternalBioc{5};
inline constexpr SourceType SourceType::kCRANSnapshot{6};
inline constexpr SourceType SourceType::kBioconductor{7};
inline constexpr SourceType SourceType::kLocalPython{8};
inline constexpr SourceType SourceType::kPyPI{9};
inline constexpr SourceType SourceType::kCuratedPyPI{10};
inline constexpr SourceType SourceType::kGitPython{11};
inline constexpr SourceType SourceType::kLocalVSX{12};
inline constexpr SourceType SourceType::kOpenVSX{13};
inline constexpr SourceType SourceType::kCuratedVSX{14};
inline constexpr SourceType SourceType::kCuratedBioconductor{15};
inline constexpr SourceType SourceType::kLocalAgentPlugins{16};
inline constexpr SourceType SourceType::kGitAgentPlugins{17};

}  // namespace store::source
