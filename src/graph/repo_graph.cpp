/*
 * Assembles the multi-source graph and answers per-source questions. Construction moves the
 * sources into an id-keyed map and builds the cross-source reverse-dependency index in parallel
 * before the graph is handed out. Lookups by id go through selectSource, which swaps a derived
 * source for its base; answeringSource flattens its failures to UnrecognizedPackage().
 */
#include "graph/repo_graph.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "graph/parallel.hpp"
#include "internal/revdeps.hpp"
#include "slog/logger.hpp"

namespace graph {

const core::Error& UnrecognizedPackage() {
  static const core::Error err("unrecognized package id; cannot compute dependencies");
  return err;
}

std::shared_ptr<RepoGraphR> NewRepoGraphRWithResolveOnly(const std::set<std::uint64_t>* resolve_only,
                                                        std::vector<std::shared_ptr<const SourceGraph>> sources,
                                                        int threads) {
  // Built with new because the constructor is private and reachable from this friend; make_shared
  // could not call it.
  std::shared_ptr<RepoGraphR> repo(new RepoGraphR());
  for (auto& source : sources) {
    const std::uint64_t id = source->SourceId();
    // emplace refuses a second graph with the same id; the process stops rather than keeping only
    // one of them.
    if (!repo->sources_.emplace(id, std::move(source)).second) {
      std::fputs(fmt::format("graph: duplicate source id {} in RepoGraphR construction; a repo may hold only one "
                             "graph per source id (version qualification belongs in the provider's sourceKey, "
                             "not the graph)\n",
                             id)
                     .c_str(),
                 stderr);
      std::abort();
    }
  }
  if (resolve_only != nullptr) repo->resolve_only_ = *resolve_only;
  // The index is complete before any caller receives the graph.
  repo->buildRevDeps(threads);
  return repo;
}

void RepoGraphR::buildRevDeps(int threads) {
  // Dependencies are looked up in every source that is not only resolved; the
  // dependers are the packages each such source serves: its own, or for a
  // derived source its base's (once, however many sources serve them).
  std::vector<const SourceGraph*> indexed;
  std::vector<const SourceGraph*> serving;
  for (const auto& [id, source] : sources_) {
    rev_deps_.try_emplace(id);  // every source has an entry, empty or not
    if (resolve_only_.contains(id)) continue;
    indexed.push_back(source.get());
    const auto served = selectSource(id);
    // A source whose base cannot be found is still indexed as a place to look up dependencies, but
    // adds no dependers.
    if (!served) {
      slog::Default().Warn("The source for repository package graph could not be found", "source_id", id);
      continue;
    }
    if (std::ranges::find(serving, *served) == serving.end()) serving.push_back(*served);
  }
  struct Work {
    const SourceGraph* source = {};
    const PackageTree* tree = {};
  };
  std::vector<Work> work;
  // A serving source is skipped when every indexed source is itself, e.g. a graph whose only
  // indexed source serves its own packages: there is no other source to scan.
  for (const SourceGraph* source : serving) {
    // A source's dependencies on itself are all in its own index.
    if (std::ranges::all_of(indexed, [source](const SourceGraph* other) { return other == source; }))
      continue;
    for (const auto& [name, tree] : source->Packages()) work.push_back({source, &tree});
  }
  // Nothing to scan: every source keeps the empty entry made above.
  if (work.empty()) return;

  struct Found {
    std::uint64_t source = {};
    PackageId dependency = {};
    RevLink depender = {};
  };
  const std::size_t workers = WorkerCount(threads, work.size());
  // One result list per worker: each worker appends only to found[w], so no lock is needed.
  std::vector<std::vector<Found>> found(workers);
  RunWorkers(workers, [&](std::size_t w) {
    // Items are dealt in strides: with 3 workers and 7 items, worker 0 takes 0, 3 and 6, worker 1
    // takes 1 and 4, worker 2 takes 2 and 5.
    for (std::size_t i = w; i < work.size(); i += workers) {
      const SourceGraph& dependers = *work[i].source;
      for (const SourceGraph* dependencies : indexed) {
        if (dependencies == &dependers) continue;
        internal::ForEachRevDepCandidate(
            dependers, *work[i].tree, *dependencies,
            [&](PackageId dependency, std::uint16_t kind, PackageId depender) {
              // Keyed by the source holding the dependency; the depender is stored with the edge
              // kind and its own source id and node id.
              found[w].push_back({dependencies->SourceId(), dependency, {kind, {dependers.SourceId(), depender}}});
            });
      }
    }
  });
  // Runs after RunWorkers has joined every thread; each source's lists are sized by its node count
  // and keep only the found entries whose dependency lies in that source.
  for (auto& [id, lists] : rev_deps_) {
    lists = IdLists<RevLink>(sources_.at(id)->NodeCount(), found, [id](const Found& entry) {
      return entry.source == id ? std::optional(std::pair(entry.dependency, entry.depender)) : std::nullopt;
    });
  }
}

std::span<const RevLink> RepoGraphR::CrossRevDeps(std::uint64_t source_id, PackageId id) const {
  const auto found = rev_deps_.find(source_id);
  // An unknown source id yields an empty span rather than an error.
  return found == rev_deps_.end() ? std::span<const RevLink>() : found->second.Of(id);
}

core::Status RepoGraphR::Close() {
  // exchange lets only the first call request the stop; later calls do nothing and also succeed.
  if (!closed_.exchange(true)) done_.request_stop();
  return {};
}

core::Result<const SourceGraph*> RepoGraphR::source(std::uint64_t source_id) const {
  const auto found = sources_.find(source_id);
  if (found == sources_.end()) return core::fail(UnrecognizedPackage());
  return found->second.get();
}

core::Result<const SourceGraph*> RepoGraphR::selectSource(std::uint64_t source_id) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, source(source_id));
  if (graph->Derived() == nullptr) return graph;
  const std::uint64_t base_id = graph->Derived()->baseSourceId;
  const auto base = sources_.find(base_id);
  // A derived source with a missing base fails with a message that wraps UnrecognizedPackage() and
  // names both ids.
  if (base == sources_.end()) {
    return core::fail(core::wrapf(UnrecognizedPackage(), "base source {} not found for derived source {}",
                                  base_id, source_id));
  }
  return base->second.get();
}

core::Result<const SourceGraph*> RepoGraphR::answeringSource(std::uint64_t source_id) const {
  auto selected = selectSource(source_id);
  // Either failure of selectSource becomes the plain UnrecognizedPackage(), dropping the
  // base-source detail.
  if (!selected) return core::fail(UnrecognizedPackage());
  return selected;
}

core::Result<std::vector<Snapshot>> RepoGraphR::AllSnapshots(std::uint64_t source_id) const {
  // Only the check uses the answering source; the snapshots come from the source itself, and at()
  // cannot throw because the check has proved the id present.
  CORE_TRY(answeringSource(source_id));
  // A derived source lists the snapshots of its own commits.
  return sources_.at(source_id)->AllSnapshots();
}

core::Result<std::map<Snapshot, SnapshotCounts>> RepoGraphR::SnapshotChangeCounts(std::uint64_t source_id) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, answeringSource(source_id));
  return graph->SnapshotChangeCounts();
}

core::Result<std::size_t> RepoGraphR::PackageCount(std::uint64_t source_id) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, answeringSource(source_id));
  return graph->PackageCount();
}

core::Result<std::optional<Snapshot>> RepoGraphR::SnapshotForSHA(std::uint64_t source_id, std::string_view name,
                                                                 std::string_view sha256,
                                                                 std::string_view path) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, answeringSource(source_id));
  return graph->SnapshotForSHA(name, sha256, path);
}

core::Result<VersionRange> RepoGraphR::SnapshotRangeForVersion(std::uint64_t source_id, std::string_view name,
                                                               std::string_view version) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, answeringSource(source_id));
  return graph->SnapshotRangeForVersion(name, version);
}

core::Result<std::optional<timetext::Time>> RepoGraphR::PublicationSnapshotDate(std::uint64_t source_id,
                                                                                std::string_view name,
                                                                                std::string_view version) const {
  // Uses selectSource directly, so a missing base keeps the wrapped message, unlike the
  // answeringSource callers above.
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, selectSource(source_id));
  const VersionRange range = graph->SnapshotRangeForVersion(name, version);
  if (!range.found) return std::nullopt;
  CORE_ASSIGN_OR_RETURN(const timetext::Time date, range.first.ToDate());
  return date;
}

core::Result<std::vector<HistoryPoint>> RepoGraphR::PackageHistory(const SourceSnapshot& pin,
                                                                   std::string_view name) const {
  // A pin without a source has an empty history, not an error; this and BasePackageHistory differ
  // only in the flag passed to packageHistory.
  if (pin.Source == nullptr) return std::vector<HistoryPoint>();
  return pin.Source->packageHistory(name, false);
}

core::Result<std::vector<HistoryPoint>> RepoGraphR::BasePackageHistory(const SourceSnapshot& pin,
                                                                       std::string_view name) const {
  if (pin.Source == nullptr) return std::vector<HistoryPoint>();
  return pin.Source->packageHistory(name, true);
}

}  // namespace graph
