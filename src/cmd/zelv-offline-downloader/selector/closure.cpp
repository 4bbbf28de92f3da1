#include "cmd/zelv-offline-downloader/selector/closure.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <unordered_set>

#include "description/description.hpp"
#include "graph/parallel.hpp"

namespace selector {

namespace {

using graph::RequirementType;

// The kinds every walk follows below the first level.
constexpr RequirementType kDeeperKinds = graph::ClosureOptions().kinds;

// The closure at one set of pins, with the names the repository knows but that
// did not resolve there (the sweep reports those that never resolve).
struct CoreResult {
  selector::Closure Closure;
  std::vector<Warning> Warnings;
  std::set<std::string> Unresolved;
};

struct CoreRequest {
  const graph::RepoGraph& graph;
  bool cross_repository = false;
  std::uint64_t source_id = 0;
  graph::Pins pins;
  bool cran_dependencies = false;
  // Roots that follow exactly the kinds followed below join the walk below
  // instead of having a walk of their own: the same names and missing names,
  // but a missing dependency that several such roots share is found once, not
  // once per root. Only the sweep, whose warnings are de-duplicated anyway,
  // takes the shortcut; its later rounds request only such roots.
  bool batch_plain_roots = false;
  // In a sweep: names whose own dependencies an earlier round has already
  // walked at every snapshot. The walk below goes level by level and does not
  // go past them, which finds the same names (what lies past them was found
  // then) at a fraction of the cost of walking the whole closure again.
  const std::unordered_set<std::string>* walked = nullptr;
};

// Files a dependency that resolved at none of the pins: unresolved when the
// repository has it at some other snapshot, else a warning or nothing (a name
// no repository has, such as a base package, passes silently). A missing
// suggested package of a root that follows Suggests is not a CRAN dependency.
void classifyMissingDep(const CoreRequest& request, const std::string& name, bool first_level_of_suggests,
                        CoreResult& result) {
  if (request.graph.PackageNameKnown(request.source_id, name)) {
    result.Unresolved.insert(name);
    return;
  }
  if (request.cross_repository && request.pins.size() >= 2 && request.pins[1].Source != nullptr &&
      request.graph.PackageNameKnown(request.pins[1].Source->SourceId(), name)) {
    result.Warnings.push_back({.Kind = WarningKind::CrossRepository, .Package = name});
    return;
  }
  if (request.cran_dependencies && !first_level_of_suggests && description::IsCRANDependencyName(name)) {
    result.Warnings.push_back({.Kind = WarningKind::MissingCRANDependency, .Package = name});
  }
}

// The node a requested name resolves to at the pins; nothing when none resolves it.
core::Result<std::optional<graph::PackageLinkWithMeta>> resolveRequested(const CoreRequest& request,
                                                                         const std::string& name) {
  auto link = request.graph.Package(util::Version{}, name, request.pins);
  if (!link) {
    if (core::is(link.error(), graph::UnrecognizedPackage())) return std::nullopt;
    return core::fail(link.error());
  }
  CORE_ASSIGN_OR_RETURN(graph::PackageMeta meta, request.graph.PackageMeta(*link));
  return graph::PackageLinkWithMeta{.Link = *link, .Meta = meta};
}

// Files one entry of a walk below the first level.
void collect(const CoreRequest& request, const graph::PackageLinkWithMeta& entry, CoreResult& result) {
  std::string name(entry.Meta.Name);
  if (entry.Link) {
    result.Closure.insert_or_assign(std::move(name), entry);
  } else {
    classifyMissingDep(request, name, false, result);
  }
}

// Depends, Imports and LinkingTo of the names, all the way down, in one walk.
core::Status walkBelow(const CoreRequest& request, const std::set<std::string>& names, CoreResult& result) {
  const std::vector<std::string> roots(names.begin(), names.end());
  CORE_ASSIGN_OR_RETURN(const auto below,
                        request.graph.TransitiveReqsMultiAgnostic(roots, /*skip_missing_roots=*/true,
                                                                  graph::ClosureOptions(), request.pins));
  for (const graph::PackageLinkWithMeta& entry : below) collect(request, entry, result);
  return {};
}

// The same, one level per walk, not going past the names already walked.
core::Status walkBelowByLevels(const CoreRequest& request, const std::set<std::string>& names,
                               CoreResult& result) {
  std::unordered_set<std::string> seen(names.begin(), names.end());
  std::vector<std::string> level(names.begin(), names.end());
  while (!level.empty()) {
    CORE_ASSIGN_OR_RETURN(const auto found, request.graph.TransitiveReqsMultiAgnostic(
                                                level, /*skip_missing_roots=*/true,
                                                graph::DirectOptions(kDeeperKinds), request.pins));
    level.clear();
    for (const graph::PackageLinkWithMeta& entry : found) {
      collect(request, entry, result);
      std::string name(entry.Meta.Name);
      if (entry.Link && !request.walked->contains(name) && seen.insert(name).second)
        level.push_back(std::move(name));
    }
    std::ranges::sort(level);
  }
  return {};
}

core::Result<CoreResult> resolveClosureCore(const CoreRequest& request,
                                            std::span<const RequestedPackage> requested) {
  CoreResult result;
  // First level: each resolvable root with its direct dependencies of its own kinds.
  std::set<std::string> deeper;
  for (const RequestedPackage& root : requested) {
    if (request.batch_plain_roots && toRequirementType(root.DepTypes) == kDeeperKinds) {
      deeper.insert(root.Name);
      continue;
    }
    CORE_ASSIGN_OR_RETURN(auto resolved, resolveRequested(request, root.Name));
    if (!resolved) continue;
    const graph::PackageLink link = *resolved->Link;
    result.Closure.insert_or_assign(root.Name, std::move(resolved));
    CORE_ASSIGN_OR_RETURN(
        const auto direct,
        request.graph.TransitiveReqsFromLinkAgnostic(
            link, root.Name, graph::DirectOptions(toRequirementType(root.DepTypes)), request.pins));
    for (const graph::PackageLinkWithMeta& entry : direct) {
      const std::string name(entry.Meta.Name);
      if (!entry.Link) {
        classifyMissingDep(request, name, root.DepTypes.Suggests, result);
      } else if (name != root.Name) {
        deeper.insert(name);
      }
    }
  }
  CORE_TRY(request.walked != nullptr ? walkBelowByLevels(request, deeper, result)
                                     : walkBelow(request, deeper, result));
  for (const RequestedPackage& root : requested) result.Closure.try_emplace(root.Name);
  return result;
}

// The state a sweep keeps across its rounds.
struct SweepState {
  std::mutex mu;
  Closure merged;
  std::vector<Warning> warnings;
  std::set<std::string> unresolved;
  std::unordered_set<std::string> resolved;       // names seen with a value at some snapshot
  std::set<std::string> added;                    // names new to `merged` in the current round
  std::unordered_set<std::string> partly_walked;  // requested names that do not follow every deeper kind

  void Merge(CoreResult&& found) {
    const std::lock_guard lock(mu);
    for (auto& [name, value] : found.Closure) {
      if (value) resolved.insert(name);
      auto [at, inserted] = merged.try_emplace(name);
      if (inserted) added.insert(name);
      if (value) at->second = std::move(value);
    }
    std::ranges::move(found.Warnings, std::back_inserter(warnings));
    unresolved.merge(found.Unresolved);
  }
};

// Runs one closure per snapshot on at most `threads` workers. The first
// failure, or the end of the caller's context, stops the tasks not yet started.
core::Status runRound(const context::Context& ctx, const CoreRequest& base,
                      const graph::SourceSnapshot& source, std::span<const graph::Snapshot> snapshots,
                      std::span<const RequestedPackage> requested, int threads, SweepState& state) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> cancelled = false;
  std::mutex failure_mu;
  std::optional<core::Error> failure;
  auto fail = [&](core::Error err) {
    const std::lock_guard lock(failure_mu);
    if (!failure) failure = std::move(err);
    cancelled = true;
  };
  // Every name merged so far has had its dependencies walked at every
  // snapshot, but a requested name that does not follow them all.
  std::unordered_set<std::string> walked;
  for (const auto& [name, value] : state.merged) {
    if (!state.partly_walked.contains(name)) walked.insert(name);
  }
  graph::RunWorkers(graph::WorkerCount(threads, snapshots.size()), [&](std::size_t) {
    for (std::size_t i = next++; i < snapshots.size(); i = next++) {
      if (cancelled) return;
      if (auto ended = ctx.Err(); !ended) return fail(ended.error());
      const graph::SourceSnapshot pin[] = {{source.Source, snapshots[i], 0}};
      CoreRequest request = base;
      request.pins = pin;
      request.walked = &walked;
      auto found = resolveClosureCore(request, requested);
      if (!found) return fail(found.error());
      state.Merge(*std::move(found));
    }
  });
  if (failure) return core::fail(*failure);
  return {};
}

}  // namespace

const core::Error& ErrNoneResolved() {
  static const core::Error err("selector: none of the requested packages could be resolved in any snapshot");
  return err;
}

RequirementType toRequirementType(const DepTypes& types) {
  std::uint16_t bits = 0;
  if (types.Depends) bits |= RequirementType::kForwardDepends;
  if (types.LinkingTo) bits |= RequirementType::kForwardLinkingTo;
  if (types.Suggests) bits |= RequirementType::kForwardSuggests;
  if (types.Imports) bits |= RequirementType::kForwardImports;
  return {bits};
}

core::Result<ClosureResult> ClosureNames(const graph::RepoGraph& graph,
                                         std::span<const RequestedPackage> requested, bool cross_repository,
                                         std::uint64_t source_id, graph::Pins pins) {
  CORE_ASSIGN_OR_RETURN(CoreResult found,
                        resolveClosureCore({graph, cross_repository, source_id, pins, false}, requested));
  return ClosureResult{std::move(found.Closure), std::move(found.Warnings)};
}

core::Result<ClosureResult> sweepClosureNames(const context::Context& ctx, const graph::RepoGraph& graph,
                                              std::span<const RequestedPackage> requested,
                                              bool cross_repository, std::uint64_t source_id,
                                              std::span<const graph::Snapshot> snapshots,
                                              bool cran_dependencies, int threads) {
  const auto found = graph.Sources().find(source_id);
  if (found == graph.Sources().end()) {
    return core::fail("selector: source {} not present in graph", source_id);
  }
  const graph::SourceSnapshot source{found->second, {}, 0};
  const CoreRequest base{graph, cross_repository,  source_id,
                         {},    cran_dependencies, /*batch_plain_roots=*/true};
  SweepState state;
  std::set<std::string> requested_names;
  for (const RequestedPackage& root : requested) {
    requested_names.insert(root.Name);
    if ((toRequirementType(root.DepTypes).bits & kDeeperKinds.bits) != kDeeperKinds.bits) {
      state.partly_walked.insert(root.Name);
    }
  }

  std::vector<RequestedPackage> round(requested.begin(), requested.end());
  while (true) {
    state.added.clear();
    CORE_TRY(runRound(ctx, base, source, snapshots, round, threads, state));
    round.clear();
    for (const std::string& name : state.added) {
      if (!requested_names.contains(name)) round.push_back({name, defaultDepTypes()});
    }
    // Nothing new beyond the requested names: another round would add nothing.
    if (round.empty()) break;
  }

  for (const std::string& name : state.unresolved) {
    if (!state.merged.contains(name)) {
      state.warnings.push_back({.Kind = WarningKind::MissingDependency, .Package = name});
    }
  }
  bool any_known = false;
  for (const RequestedPackage& root : requested) {
    if (graph.PackageNameKnown(source_id, root.Name)) {
      any_known = true;
      if (!state.resolved.contains(root.Name)) {
        state.warnings.push_back({.Kind = WarningKind::RequestedUnavailable, .Package = root.Name});
      }
    } else {
      state.warnings.push_back({.Kind = WarningKind::RequestedNotFound, .Package = root.Name});
      state.merged.erase(root.Name);
    }
  }
  if (!requested.empty() && !any_known) return core::fail(ErrNoneResolved());
  return ClosureResult{std::move(state.merged), sortWarnings(state.warnings)};
}

core::Result<ClosureResult> SweepClosureNames(const context::Context& ctx, const graph::RepoGraph& graph,
                                              std::span<const RequestedPackage> requested,
                                              std::span<const graph::Snapshot> snapshots, int threads) {
  return sweepClosureNames(ctx, graph, requested, false, 1, snapshots, false, threads);
}

core::Result<ClosureResult> SweepBiocClosureNames(const context::Context& ctx, const graph::RepoGraph& graph,
                                                  std::span<const RequestedPackage> requested,
                                                  std::span<const graph::Snapshot> snapshots, int threads) {
  return sweepClosureNames(ctx, graph, requested, false, 1, snapshots, true, threads);
}

}  // namespace selector
