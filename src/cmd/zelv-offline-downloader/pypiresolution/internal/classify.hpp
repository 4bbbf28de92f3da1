#pragma once

#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "core/error.hpp"
#include "pyresolve/union.hpp"
#include "pyresolver/index/metadata_index.hpp"
#include "requirements/requirements.hpp"

namespace pypiresolution {

// What the checkpoint offers a requested package, asked when every cell failed.
enum class requestedState {
  kUsable,      // some version satisfying the request has metadata
  kUnprobed,    // the index could not be asked, or too many candidates to probe
  kMissing,     // the index does not know the package
  kNoVersions,  // the package has no version
  kNoMatch,     // no version satisfies the request
  kNoMetadata,  // every version satisfying the request lacks dependency metadata
};

// At most this many candidates, newest first, are asked for metadata.
inline constexpr std::size_t kMaxProbedCandidates = 25;

requestedState classifyRequested(const context::Context& ctx, const pyresolver::index::MetadataIndex& index,
                                 std::string_view name, std::string_view specs);

// The error of a run in which every entry of `cells` failed: why, as far as the
// requested packages tell.
core::Error allCellsFailed(const context::Context& ctx, const requirements::Requirements& reqs,
                           const pyresolver::index::MetadataIndex& index,
                           const std::vector<pyresolve::CellResult>& cells);

}  // namespace pypiresolution
