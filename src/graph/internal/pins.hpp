#pragma once

#include <optional>
#include <vector>

#include "graph/repo_graph.hpp"

// Small steps that the server-side operations of the graph share.
namespace graph::internal {

// A tree entry whose node exists.
struct EntryWithMeta {
  PackageId id = 0;
  const PackageMeta* meta = nullptr;
  Snapshot snapshot = {};
};

// The id a pin's results report: the requested one, else the source's own.
inline std::uint64_t reportedId(const SourceSnapshot& pin) {
  return pin.RequestedSourceId != 0 ? pin.RequestedSourceId : pin.Source->SourceId();
}

// The entry at `at` of a tree (null: none) when its node exists.
inline std::optional<EntryWithMeta> entryAt(const SourceGraph& source, const PackageTree* tree, Snapshot at) {
  const SnapshotPackage* entry = tree != nullptr ? EntryAt(*tree, at) : nullptr;
  const PackageMeta* meta = entry != nullptr ? source.Meta(entry->Id) : nullptr;
  if (meta == nullptr) return std::nullopt;
  return EntryWithMeta{entry->Id, meta, entry->Snapshot};
}

// The entries older than the one at `snapshot`, newest first, those without a node left out.
inline std::vector<EntryWithMeta> entriesBefore(const SourceGraph& source, const PackageTree& tree,
                                                Snapshot snapshot) {
  std::vector<EntryWithMeta> before;
  for (auto entry = tree.rbegin(); entry != tree.rend(); ++entry) {
    if (entry->Snapshot >= snapshot) continue;
    if (const PackageMeta* meta = source.Meta(entry->Id))
      before.push_back({entry->Id, meta, entry->Snapshot});
  }
  return before;
}

// The listing extra of a node: its database columns, the source's
// Bioconductor version and the name of its Bioconductor repository.
ListingExtra listingExtra(const SourceGraph& source, PackageId id, const PackageMeta* meta);

}  // namespace graph::internal
