// A request's transaction pins as the graph's pins, and the package changes a
// snapshot of a source brought.
#include <algorithm>

#include <absl/strings/ascii.h>

#include "graph/repo_graph.hpp"

namespace graph {

namespace {

using store::source::SourceType;

enum class PinGroup { kSnapshot, kDerived, kOther };

PinGroup groupOf(SourceType type) {
  switch (type.value()) {
    case 1:
    case 4:
    case 7:
    case 9: return PinGroup::kSnapshot;
    case 2:
    case 6:
    case 15: return PinGroup::kDerived;
    default: return PinGroup::kOther;
  }
}

// The changes of one name at exactly `at`.
void appendSnapshotTransactionPackages(const SourceGraph& source, std::string_view name,
                                       const PackageTree& tree, Snapshot at,
                                       std::vector<rsf::SnapshotPackage>& changes) {
  const SnapshotPackage* current = EntryAt(tree, at);
  if (current == nullptr || current->Snapshot != at) return;
  const PackageMeta* meta = source.Meta(current->Id);
  if (meta == nullptr) return;
  const auto appendBuilds = [&](const PackageMeta& node, std::string_view action) {
    changes.push_back({std::string(name), std::string(node.Version), std::string(action)});
    for (const PackageId alternate : node.Alternates) {
      if (const PackageMeta* build = source.Meta(alternate)) {
        changes.push_back({std::string(name), std::string(build->Version), std::string(action)});
      }
    }
  };
  if (!meta->Empty && !meta->Deleted) appendBuilds(*meta, "add");
  if (current == tree.data()) return;
  const PackageMeta* previous = source.Meta((current - 1)->Id);
  if (previous != nullptr && !previous->Empty && !previous->Deleted) {
    appendBuilds(*previous, meta->Deleted ? "delete" : "update");
  }
}

}  // namespace

std::vector<rsf::SnapshotPackage> SnapshotTransactionPackages(const SourceGraph& source, Snapshot at) {
  std::vector<rsf::SnapshotPackage> changes;
  if (at == kLatestSnapshot) return changes;
  std::vector<std::pair<std::string, std::string_view>> names;
  names.reserve(source.PackageCount());
  for (const auto& [name, tree] : source.Packages())
    names.emplace_back(absl::AsciiStrToLower(std::string(name)), name);
  std::ranges::sort(names);
  for (const auto& [lower, name] : names) {
    appendSnapshotTransactionPackages(source, name, *source.Tree(name), at, changes);
  }
  return changes;
}

core::Result<std::vector<rsf::SnapshotPackage>> RepoGraphR::SnapshotTransactionPackages(
    std::uint64_t source_id, Snapshot at) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* answering, answeringSource(source_id));
  return graph::SnapshotTransactionPackages(*answering, at);
}

core::Result<std::pair<std::string, std::shared_ptr<const CuratedResolution>>>
RepoGraphR::resolveDerivedSnapshot(std::uint64_t macro_id, const SourceGraph& derived,
                                   const std::shared_ptr<const SourceGraph>& base,
                                   std::string_view archived_snapshot) const {
  using Answer = std::pair<std::string, std::shared_ptr<const CuratedResolution>>;
  if (!archived_snapshot.empty()) return Answer{std::string(archived_snapshot), nullptr};
  DerivedSourceData& data = *derived.Derived();
  DerivedSnapshot* commit = data.commitAt(macro_id);
  if (commit == nullptr) return Answer{};
  const SourceType type = data.sourceType;
  if (type == SourceType::kCuratedCRAN || type == SourceType::kCuratedBioconductor) {
    const std::lock_guard lock(data.memoMu);
    if (commit->Packages == nullptr) {
      CORE_ASSIGN_OR_RETURN(CuratedResolution resolution, data.strict
                                                              ? resolveStrict(data, base, commit->MacroId)
                                                              : resolveMatch(data, base, *commit));
      commit->Packages = std::make_shared<const CuratedResolution>(std::move(resolution));
    }
    return Answer{commit->Snapshot, commit->Packages};
  }
  return Answer{commit->Snapshot, commit->Packages};
}

core::Result<std::vector<SourceSnapshot>> RepoGraphR::MapSTPs(
    std::span<const storetypes::SourceTxPin> pins) const {
  std::vector<SourceSnapshot> mapped;
  mapped.reserve(pins.size());
  for (const storetypes::SourceTxPin& pin : pins) {
    const auto found = sources_.find(pin.SourceId());
    if (found == sources_.end()) continue;
    const std::shared_ptr<const SourceGraph>& graph = found->second;
    SourceSnapshot& out = mapped.emplace_back();
    out.RequestedSourceId = pin.SourceId();
    switch (groupOf(pin.SourceType())) {
      case PinGroup::kSnapshot:
        out.Source = graph;
        out.Snapshot = ToSnapshot(pin.Macro.empty() ? std::string_view("latest") : pin.Macro);
        break;
      case PinGroup::kOther:
        out.Source = graph;
        out.Snapshot = Snapshot(static_cast<std::uint32_t>(pin.MacroId()));
        break;
      case PinGroup::kDerived: {
        const std::uint64_t base_id = graph->Derived() != nullptr ? graph->Derived()->baseSourceId : 0;
        const auto base = sources_.find(base_id);
        if (graph->Derived() == nullptr || base == sources_.end()) {
          return core::fail("base source {} not found for derived source {}", base_id, pin.SourceId());
        }
        CORE_ASSIGN_OR_RETURN(auto chosen, resolveDerivedSnapshot(pin.MacroId(), *graph, base->second,
                                                                  pin.UseArchivedSnapshot));
        out.Source = base->second;
        out.Snapshot = ToSnapshot(chosen.first);
        out.Curated = std::move(chosen.second);
        break;
      }
    }
  }
  return mapped;
}

}  // namespace graph
