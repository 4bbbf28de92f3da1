// Requirement walks: what packages need (forward) and what needs them (reverse),
// resolved at the request's pins. The walk keeps its own stack, so a chain of
// any depth runs in constant native stack.
#include <algorithm>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "graph/repo_graph.hpp"

namespace graph {

namespace {

std::uint64_t linkKey(PackageLink link) { return (link.SourceId << 32) | link.Id; }

// Gathers results, one entry per node (per name for what resolved nowhere),
// merging the reasons of every path to it.
class DeduplicatingCollector {
 public:
  void Collect(const PackageLinkWithMeta& entry) {
    std::size_t* slot = nullptr;
    std::size_t fresh = entries_.size();
    if (entry.Link) {
      slot = &by_link_.try_emplace(linkKey(*entry.Link), fresh).first->second;
    } else {
      slot = &by_name_.try_emplace(entry.Meta.Name, fresh).first->second;
    }
    if (*slot != fresh) {
      entries_[*slot].Reason.Merge(&entry.Reason);
      return;
    }
    entries_.push_back(entry);
  }

  // By name, then path, byte by byte; ties in the order collected.
  std::vector<PackageLinkWithMeta> SortedResults() && {
    std::ranges::stable_sort(entries_, [](const PackageLinkWithMeta& a, const PackageLinkWithMeta& b) {
      return a.Meta.Name != b.Meta.Name ? a.Meta.Name < b.Meta.Name : a.Meta.Path < b.Meta.Path;
    });
    return std::move(entries_);
  }

 private:
  absl::flat_hash_map<std::uint64_t, std::size_t> by_link_;
  absl::flat_hash_map<std::string_view, std::size_t> by_name_;
  std::vector<PackageLinkWithMeta> entries_;
};

// The edges that leave one package, keyed by dependency name (forward) or by
// the dependent's link (reverse), in the order first met.
struct Edge {
  std::string_view name = {};  // forward: the dependency's name
  PackageLink link = {};       // reverse: the dependent
  DepsReason reason = {};
};

struct Frame {
  PackageLink link = {};
  int depth = 0;
  std::vector<Edge> edges = {};
  std::size_t next = 0;
};

// The builds a forward step reads: every non-empty build of the node's record
// (agnostic walks), or the node alone.
template <class Visit>
void forEachBuild(const SourceGraph& source, PackageId id, bool agnostic, Visit&& visit) {
  const PackageMeta* node = source.Meta(id);
  if (node == nullptr) return;
  if (!agnostic) {
    visit(*node);
    return;
  }
  const PackageId primary_id = node->PrimaryId == 0 ? id : node->PrimaryId;
  const PackageMeta* primary = source.Meta(primary_id);
  if (primary == nullptr) return;
  if (!primary->Empty) visit(*primary);
  for (const PackageId alternate : primary->Alternates) {
    const PackageMeta* build = source.Meta(alternate);
    if (build != nullptr && !build->Empty) visit(*build);
  }
}

std::vector<Edge> forwardEdges(const SourceGraph& source, PackageId id, bool agnostic, std::uint16_t kinds) {
  std::vector<Edge> edges;
  absl::flat_hash_map<std::string_view, std::size_t> index;
  forEachBuild(source, id, agnostic, [&](const PackageMeta& meta) {
    for (const depKind& kind : depKinds) {
      if ((kind.forward & kinds) == 0) continue;
      for (const RDependency& dependency : meta.Deps(kind.field)) {
        const auto [slot, added] = index.try_emplace(dependency.Name, edges.size());
        if (added) edges.push_back({.name = dependency.Name});
        DepsConstraint& constraint = edges[slot->second].reason.ForField(kind.field);
        constraint = {true, dependency.Operator, dependency.Version};
        // A walk sees the file's own R requirement in place of the one its Depends field writes.
        if (kind.rewrites_r && dependency.Name == "R" && meta.RDepVersion != nullptr) {
          constraint.Operator = RequirementOperator(*meta.RDepVersion);
          constraint.Version = meta.RDepVersion->Version.Raw;
        }
      }
    }
  });
  return edges;
}

}  // namespace

void RepoGraphR::walk(const util::Version& r_version, PackageLink root, std::string_view root_name,
                      const WalkOptions& options, Pins pins, bool agnostic,
                      const std::function<void(const PackageLinkWithMeta&)>& collect,
                      const std::function<void(std::string_view)>& on_unresolved) const {
  const auto exceptions = loadExceptions(r_version);
  const std::uint16_t all = options.kinds.bits | options.rootKinds.bits;
  const bool forward = (all & RequirementType::kAnyForward) != 0 || (all == 0 && options.includeSelf);
  const bool reverse = !forward && (all & RequirementType::kAnyReverse) != 0;
  if (!forward && !reverse) return;

  absl::flat_hash_set<std::uint64_t> entered;  // walks under way or ended
  std::vector<Frame> stack;

  auto metaOf = [&](PackageLink link) -> const graph::PackageMeta* {
    const auto found = sources_.find(link.SourceId);
    return found == sources_.end() ? nullptr : found->second->Meta(link.Id);
  };

  auto reverseEdges = [&](PackageLink link, std::uint16_t kinds) {
    std::vector<Edge> edges;
    absl::flat_hash_map<std::uint64_t, std::size_t> index;
    auto add = [&](std::uint16_t kind_bit, PackageLink dependent) {
      const auto kind = std::ranges::find(depKinds, kind_bit, &depKind::forward);
      if (kind == std::end(depKinds) || (kind->reverse & kinds) == 0) return;
      const auto [slot, added] = index.try_emplace(linkKey(dependent), edges.size());
      if (added) edges.push_back({.link = dependent});
      edges[slot->second].reason.ForField(kind->field).Include = true;
    };
    for (const RevLink& rev : CrossRevDeps(link.SourceId, link.Id)) add(rev.kind, rev.link);
    for (const RevDep& rev : sources_.at(link.SourceId)->RevDeps(link.Id)) add(rev.kind, {link.SourceId, rev.id});
    return edges;
  };

  // Starts the walk of a package: collects it and lists the edges that leave it.
  auto enter = [&](PackageLink link, int depth, const DepsReason& reason, std::uint16_t extra, bool collect_it) {
    entered.insert(linkKey(link));
    const graph::PackageMeta* meta = metaOf(link);
    if (meta == nullptr) return;
    if (reverse && exceptions->Contains(link.SourceId, link.Id)) return;
    if (collect_it && !(depth > 0 && meta->Name == root_name)) collect({link, *meta, reason});
    const std::uint16_t kinds = options.kinds.bits | extra;
    stack.push_back({link, depth,
                     forward ? forwardEdges(*sources_.at(link.SourceId), link.Id, agnostic, kinds)
                             : reverseEdges(link, kinds)});
  };

  DepsReason self;
  self.Self.Include = true;
  enter(root, 0, self, options.rootKinds.bits, options.includeSelf);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.edges.size()) {
      stack.pop_back();
      continue;
    }
    Edge& edge = frame.edges[frame.next++];
    const int depth = frame.depth;
    const bool collect_here = options.transitive || depth == 0;
    std::optional<Resolved> resolved;
    if (forward) {
      resolved = toPackage(*exceptions, edge.name, pins);
      if (!resolved) {
        if (on_unresolved) on_unresolved(edge.name);
        if (options.includeMissing && collect_here) {
          edge.reason.Missing.Include = true;
          collect({std::nullopt, graph::PackageMeta{.Name = edge.name}, edge.reason});
        }
        continue;
      }
    } else {
      // A dependent counts only when it is what the pins serve for its name.
      const graph::PackageMeta* dependent = metaOf(edge.link);
      if (dependent == nullptr) continue;
      resolved = toPackage(*exceptions, dependent->Name, pins);
      if (!resolved || resolved->link != edge.link) continue;
    }
    if (!collect_here) continue;
    if (entered.contains(linkKey(resolved->link))) {
      collect({resolved->link, *resolved->meta, edge.reason});
      continue;
    }
    const DepsReason reason = edge.reason;  // `edge` dies when the stack grows
    enter(resolved->link, depth + 1, reason, 0, true);
  }
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::walkNames(const util::Version& r_version,
                                                                     std::span<const std::string> names,
                                                                     bool skip_missing_roots,
                                                                     const WalkOptions& options, Pins pins,
                                                                     bool agnostic) const {
  DeduplicatingCollector collector;
  auto collect = [&](const PackageLinkWithMeta& entry) { collector.Collect(entry); };
  for (const std::string& name : names) {
    auto root = Package(r_version, name, pins);
    if (!root) {
      if (skip_missing_roots) continue;
      return core::fail(std::move(root).error());
    }
    walk(r_version, *root, name, options, pins, agnostic, collect, nullptr);
  }
  return std::move(collector).SortedResults();
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::walkLinks(const util::Version& r_version,
                                                                     std::span<const PackageLinkWithMeta> roots,
                                                                     const WalkOptions& options, Pins pins,
                                                                     bool agnostic) const {
  DeduplicatingCollector collector;
  auto collect = [&](const PackageLinkWithMeta& entry) { collector.Collect(entry); };
  for (const PackageLinkWithMeta& root : roots) {
    // An entry that resolved nowhere has no node to start from.
    if (!root.Link) continue;
    walk(r_version, *root.Link, root.Meta.Name, options, pins, agnostic, collect, nullptr);
  }
  return std::move(collector).SortedResults();
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::TransitiveReqs(const util::Version& r_version,
                                                                          std::string_view name,
                                                                          const WalkOptions& options,
                                                                          Pins pins) const {
  const std::string names[] = {std::string(name)};
  return walkNames(r_version, names, false, options, pins, false);
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::TransitiveReqsMulti(const util::Version& r_version,
                                                                               std::span<const std::string> names,
                                                                               bool skip_missing_roots,
                                                                               const WalkOptions& options,
                                                                               Pins pins) const {
  return walkNames(r_version, names, skip_missing_roots, options, pins, false);
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::TransitiveReqsMultiAgnostic(
    std::span<const std::string> names, bool skip_missing_roots, const WalkOptions& options, Pins pins) const {
  return walkNames(util::Version(), names, skip_missing_roots, options, pins, true);
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::TransitiveReqsFromLink(const util::Version& r_version,
                                                                                  PackageLink root,
                                                                                  std::string_view root_name,
                                                                                  const WalkOptions& options,
                                                                                  Pins pins) const {
  const PackageLinkWithMeta roots[] = {{root, graph::PackageMeta{.Name = root_name}, {}}};
  return walkLinks(r_version, roots, options, pins, false);
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::TransitiveReqsFromLinkAgnostic(
    PackageLink root, std::string_view root_name, const WalkOptions& options, Pins pins) const {
  const PackageLinkWithMeta roots[] = {{root, graph::PackageMeta{.Name = root_name}, {}}};
  return walkLinks(util::Version(), roots, options, pins, true);
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::TransitiveReqsMultiFromLinks(
    const util::Version& r_version, std::span<const PackageLinkWithMeta> roots, const WalkOptions& options,
    Pins pins) const {
  return walkLinks(r_version, roots, options, pins, false);
}

core::Result<std::vector<PackageLinkWithMeta>> RepoGraphR::TransitiveReqsMultiFromLinksAgnostic(
    std::span<const PackageLinkWithMeta> roots, const WalkOptions& options, Pins pins) const {
  return walkLinks(util::Version(), roots, options, pins, true);
}

}  // namespace graph
