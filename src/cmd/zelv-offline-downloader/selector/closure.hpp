#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/selector/selection_spec.hpp"
#include "cmd/zelv-offline-downloader/selector/warnings.hpp"
#include "context/context.hpp"
#include "core/error.hpp"
#include "graph/repo_graph.hpp"

// The dependency closure of requested R packages over the package graph: at
// fixed pins, or at every snapshot of a source so that a mirror can install the
// requested packages as of any snapshot it keeps. Names the repository cannot
// supply become warnings, not failures.
namespace selector {

// Package name (exact text) to the package as resolved, or nothing for a
// requested name that resolved nowhere. Values view the graph's storage.
using Closure = std::map<std::string, std::optional<graph::PackageLinkWithMeta>>;

struct ClosureResult {
  selector::Closure Closure{};
  std::vector<Warning> Warnings{};
};

// "selector: none of the requested packages could be resolved in any snapshot".
const core::Error& ErrNoneResolved();

// The forward dependency kinds of the types; Enhances is never followed.
graph::RequirementType toRequirementType(const DepTypes& types);

// The closure at the given pins (a Bioconductor pin, then a CRAN pin). With
// `cross_repository`, a missing dependency that the second pin's source knows
// is a CrossRepository warning. Warnings come in the order found, repeats kept.
core::Result<ClosureResult> ClosureNames(const graph::RepoGraph& graph,
                                         std::span<const RequestedPackage> requested, bool cross_repository,
                                         std::uint64_t source_id, graph::Pins pins);

// The union of the closures at every listed snapshot of one source, repeated
// until no snapshot adds a name, so that a package that joined for one snapshot
// has its dependencies at every other one too. One task per snapshot, at most
// `threads` at once (0: one per processor); the first failure, or the end of
// `ctx`, cancels the round. With `cran_dependencies`, a missing dependency that
// R does not ship is a MissingCRANDependency warning. Warnings are sorted. Fails
// with ErrNoneResolved() when every requested name is unknown to the source.
core::Result<ClosureResult> sweepClosureNames(const context::Context& ctx, const graph::RepoGraph& graph,
                                              std::span<const RequestedPackage> requested,
                                              bool cross_repository, std::uint64_t source_id,
                                              std::span<const graph::Snapshot> snapshots,
                                              bool cran_dependencies, int threads = 0);

// The sweep of a CRAN graph (source 1).
core::Result<ClosureResult> SweepClosureNames(const context::Context& ctx, const graph::RepoGraph& graph,
                                              std::span<const RequestedPackage> requested,
                                              std::span<const graph::Snapshot> snapshots, int threads = 0);

// The sweep of a Bioconductor graph (source 1), with MissingCRANDependency warnings.
core::Result<ClosureResult> SweepBiocClosureNames(const context::Context& ctx, const graph::RepoGraph& graph,
                                                  std::span<const RequestedPackage> requested,
                                                  std::span<const graph::Snapshot> snapshots,
                                                  int threads = 0);

}  // namespace selector
