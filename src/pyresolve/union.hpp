#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "context/context.hpp"
#include "core/error.hpp"
#include "pyresolver/index/metadata_index.hpp"
#include "pyresolver/resolver/resolver.hpp"
#include "python-packaging/requirement/requirement.hpp"
#include "python-packaging/tags/tags.hpp"
#include "requirements/environment.hpp"
#include "requirements/requirements.hpp"

// Resolution of a PyPI requirements file over a matrix of target cells: or-groups
// (one package on several unmarked lines, its specifier texts joined with " || ")
// become variants, every variant is resolved in every cell, and the pins of the
// successful cells are unioned.
namespace pyresolve {

// "invalid target environment": wrapped into the error of every cell whose
// Python or platform value cannot be built.
const core::Error& ErrInvalidTargetEnvironment();

// The matrix of `get pypi` when the requirements name none: five Pythons by six
// platforms, 30 cells.
const requirements::EnvironmentMatrix& DefaultMatrix();

// The outcome of one variant in one cell.
struct CellResult {
  requirements::EnvironmentCell Cell{};
  std::map<std::string, std::string> Pinned{};  // name -> normal version text; empty on failure
  // "name version: reason" of the releases passed over, each release once.
  std::vector<std::string> Unusable{};
  std::optional<core::Error> Err{};  // set when the cell could not be built or resolved
  std::string Variant{};             // empty when there is one variant
  std::vector<pyresolver::resolver::MissingExtra> MissingExtras{};
  std::vector<pyresolver::resolver::YankedPin> YankedPins{};

  // "python=3.12,platform=linux:glibc2.17:x86_64", then " [variant]" when there is one.
  std::string Label() const;
};

// Versions per package, in order of first appearance.
using PinLists = std::map<std::string, std::vector<std::string>>;

// The union of every variant resolved in every cell.
struct UnionResult {
  // The version of the last successful cell that pinned each package.
  std::map<std::string, std::string> Pins;
  // The labels of the successful cells that pinned each package, in resolution order.
  PinLists Provenance;
  // Every distinct version of the packages pinned at two or more.
  PinLists Conflicts;
  // Variant-major: every cell of the first variant, then of the next.
  std::vector<CellResult> Cells;
  int Groups = 1;

  // The distinct versions that the successful entries of Cells pin, as Cells
  // stands now.
  PinLists AllPins() const;
};

// Optional capability of an index: a view of it specialised for one cell.
class CellIndexer {
 public:
  virtual ~CellIndexer() = default;
  virtual std::shared_ptr<const pyresolver::index::MetadataIndex> ForCell(
      const std::shared_ptr<const pypkg::tags::Matcher>& matcher) const = 0;
};

// Every variant resolved in every cell of the matrix, failed cells included.
// The cells resolve in parallel over the one index, which must allow reads
// from several threads at once; the result is the same as if they resolved one
// after another. Fails when the matrix has no cells, when a requirement does
// not convert, or when the context ends.
core::Result<UnionResult> ResolveOrGroups(const context::Context& ctx, const requirements::Requirements& reqs,
                                          const requirements::EnvironmentMatrix& matrix,
                                          const pyresolver::index::MetadataIndex& index);

// The requirements of each variant, in variant order.
std::vector<requirements::Requirements> ResolvableSets(const requirements::Requirements& reqs);

// The PEP 508 requirements of a requirements map: one per package, or one per
// source line of a package with marked lines; by name.
core::Result<std::vector<pypkg::requirement::Requirement>> AdaptRequirements(
    const requirements::Requirements& reqs);

// One variant resolved in one cell; every failure, the context ending included,
// is kept in Err.
CellResult resolveCell(const context::Context& ctx, std::span<const pypkg::requirement::Requirement> reqs,
                       const requirements::EnvironmentCell& cell, std::string variant,
                       const pyresolver::index::MetadataIndex& index);

struct Applicable {
  requirements::Requirements Reqs;
  std::vector<std::string> Dropped;  // ascending
};

// Drops the packages none of whose lines applies in any cell. When some cell
// cannot be built, nothing is dropped.
Applicable DropNeverApplicable(const requirements::Requirements& reqs,
                               const requirements::EnvironmentMatrix& matrix);

// The index with the wheel tags of the named packages hidden, so that their
// releases are never refused for them. The index must outlive the result; with
// no names the result is the index itself.
std::shared_ptr<const pyresolver::index::MetadataIndex> ExemptFromWheelTags(
    const pyresolver::index::MetadataIndex& index, std::span<const std::string> names);

}  // namespace pyresolve
