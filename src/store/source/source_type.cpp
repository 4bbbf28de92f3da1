/*
 * Answers every SourceType question from two structures. kRows, indexed by the value, holds texts
 * and related kinds, and each predicate has a bit set built by kinds and tested by in. Both reject
 * values outside 0 to 17, which then get kUndefined or false. CompatibleWithRepo and
 * DownloadMetricsType go through RepoType, and Ecosystems through Ecosystem, so editing a row's
 * repo kind or ecosystem changes them too.
 */
#include "store/source/source_type.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace store::source {

namespace {

// repo_type holds a RepoType value and reader_type an rsftypes::ReaderType value; both are kept as
// numbers and converted by the accessors.
struct Row {
  std::string_view name;
  std::int16_t repo_type;
  std::string_view ecosystem;
  std::int16_t reader_type;
  std::string_view description;
};

// Row i is kind i, so this order must follow the header's constants 0 to 17. Rows 5 and 7 share
// the name "Bioconductor".
constexpr std::array<Row, 18> kRows = {{
    {"Local", 0, "unsupported", 0, ""},
    {"CRAN", 0, "cran", 2, "R packages from CRAN"},
    {"Curated CRAN", 0, "cran", 0, ""},
    {"Git", 0, "unsupported", 0, ""},
    {"PyPI_Legacy", 1, "pypi", 0, ""},
    {"Bioconductor", 0, "bioconductor", 0, ""},
    {"CRAN Snapshot", 0, "cran", 2, ""},
    {"Bioconductor", 0, "bioconductor", 4, "R packages from Bioconductor"},
    {"Local Python", 1, "unsupported", 0, ""},
    {"PyPI", 1, "pypi", 1, "Python packages from PyPI"},
    {"Curated PyPI", 1, "pypi", 0, ""},
    {"Git Python", 1, "unsupported", 0, ""},
    {"Local VSX", 3, "openvsx", 0, ""},
    {"Open VSX", 3, "openvsx", 0, "VS Code extensions from the Open VSX Registry"},
    {"Curated VSX", 3, "openvsx", 0, ""},
    {"Curated Bioconductor", 0, "bioconductor", 4, ""},
    {"Local Agent Plugins", 4, "unsupported", 0, ""},
    {"Git Agent Plugins", 4, "unsupported", 0, ""},
}};

// repo_type 0 makes an undefined kind report the R repository kind.
constexpr Row kUndefined{"", 0, "unsupported", 0, ""};

// value() is signed, so both bounds are checked; -1 and 18 both land on kUndefined.
const Row& row(SourceType type) {
  return type.value() >= 0 && type.value() < static_cast<int>(kRows.size()) ? kRows[type.value()] : kUndefined;
}

// The set of source kinds a predicate holds for, one bit per kind.
using Kinds = std::uint32_t;

// Each value sets one bit: kinds({1, 4}) is binary 10010, or 18. Values must stay within 0 to 31
// to fit the 32-bit set.
constexpr Kinds kinds(std::initializer_list<int> values) {
  Kinds set = 0;
  for (const int value : values) set |= Kinds{1} << value;
  return set;
}

// The range check runs before the shift, so a negative or too-large value is never shifted.
// FromCRAN with value 6, for example, tests bit 6 of {1, 2, 6} and is true. The 18 here must match
// kRows.size().
bool in(SourceType type, Kinds set) {
  return type.value() >= 0 && type.value() < 18 && ((set >> type.value()) & 1) != 0;
}

}  // namespace

std::string_view SourceType::Name() const { return row(*this).name; }

// The value lists alone decide membership. Local Agent Plugins (16) counts as FromLocal, while
// Local Python (8) and Local VSX (12) have predicates of their own.
bool SourceType::FromLocal() const { return in(*this, kinds({0, 16})); }
bool SourceType::FromLocalPython() const { return in(*this, kinds({8})); }
bool SourceType::FromLocalVSX() const { return in(*this, kinds({12})); }
bool SourceType::IsLocal() const { return in(*this, kinds({0, 8, 12, 16})); }
bool SourceType::FromInternalR() const { return in(*this, kinds({0, 3})); }
bool SourceType::FromInternalPython() const { return in(*this, kinds({8, 11})); }
bool SourceType::FromGit() const { return in(*this, kinds({3, 11, 17})); }
bool SourceType::FromPlugin() const { return in(*this, kinds({16, 17})); }
bool SourceType::FromCRAN() const { return in(*this, kinds({1, 2, 6})); }
bool SourceType::FromCRANSnapshot() const { return in(*this, kinds({6})); }
bool SourceType::FromBioconductor() const { return in(*this, kinds({5, 7, 15})); }
bool SourceType::FromPyPI() const { return in(*this, kinds({4, 9, 10})); }
bool SourceType::FromOpenVSX() const { return in(*this, kinds({13})); }
bool SourceType::FromVSX() const { return in(*this, kinds({12, 13, 14})); }
// Local, Git and VSX kinds are left out, so Open VSX (13) is Mirrored but not FromRemote.
bool SourceType::FromRemote() const { return in(*this, kinds({1, 2, 4, 5, 6, 7, 9, 10, 15})); }
bool SourceType::Mirrored() const { return in(*this, kinds({1, 4, 5, 7, 9, 13})); }
bool SourceType::Aliased() const { return in(*this, kinds({1, 4, 7, 9})); }
bool SourceType::Internal() const { return in(*this, kinds({5})); }
bool SourceType::Curated() const { return in(*this, kinds({2, 6, 10, 14, 15})); }
bool SourceType::CuratedR() const { return in(*this, kinds({2, 6, 15})); }
bool SourceType::CuratedCRAN() const { return in(*this, kinds({2})); }
bool SourceType::CuratedPyPI() const { return in(*this, kinds({10})); }
bool SourceType::CuratedVSX() const { return in(*this, kinds({14})); }
bool SourceType::CuratedBioconductor() const { return in(*this, kinds({15})); }
bool SourceType::DerivedFromCRAN() const { return in(*this, kinds({2, 6})); }
bool SourceType::DerivedFromBioc() const { return in(*this, kinds({15})); }
bool SourceType::AcceptsPackageRequests() const { return in(*this, kinds({2, 10, 14})); }
// RSF and UsesRSF differ only in Curated CRAN (2).
bool SourceType::RSF() const { return in(*this, kinds({1, 6, 7, 9, 15})); }
bool SourceType::UsesRSF() const { return in(*this, kinds({1, 2, 6, 7, 9, 15})); }
bool SourceType::CanDelete() const { return in(*this, kinds({0, 3, 8, 11, 12, 16, 17})); }
bool SourceType::IsBringYourOwnBinaryEligible() const { return in(*this, kinds({0, 3})); }

// PyPI_Legacy maps to itself, so applying this twice gives the same result as once.
SourceType SourceType::LegacyType() const { return *this == kPyPI ? kPyPILegacy : *this; }

repo::RepoType SourceType::RepoType() const { return repo::RepoType(row(*this).repo_type); }

// Row 15 has repo_type 0, so Curated Bioconductor matches R through its row and Bioconductor
// through the extra clause.
bool SourceType::CompatibleWithRepo(repo::RepoType type) const {
  return RepoType() == type || (*this == kCuratedBioconductor && type == repo::RepoType::kBioconductor);
}

DownloadSourceType SourceType::DownloadMetricsType() const {
  // Every kind whose repo kind is not Python gets 0, out-of-range values included, since they
  // report R.
  return DownloadSourceType(RepoType().IsPython() ? 1 : 0);
}

work::Ecosystem SourceType::Ecosystem() const { return work::Ecosystem(std::string(row(*this).ecosystem)); }

// At most one element: the list is empty when Supported rejects the row's ecosystem.
std::vector<work::Ecosystem> SourceType::Ecosystems() const {
  work::Ecosystem ecosystem = Ecosystem();
  if (!ecosystem.Supported()) return {};
  return {std::move(ecosystem)};
}

rsftypes::ReaderType SourceType::ToRSFReaderType() const {
  // reader_type is 0 for rows with no snapshot file; CRAN and CRAN Snapshot share 2, and
  // Bioconductor and Curated Bioconductor share 4.
  return static_cast<rsftypes::ReaderType>(row(*this).reader_type);
}

std::string_view SourceType::DefaultRepoDescription() const { return row(*this).description; }

}  // namespace store::source
