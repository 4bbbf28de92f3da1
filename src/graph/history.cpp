// What a source graph knows about time: its snapshots, the changes at each, and
// the history of one name.
#include <algorithm>
#include <functional>

#include "graph/curated.hpp"
#include "graph/source_graph.hpp"

namespace graph {

namespace {

// Newest first, without repeats.
std::vector<Snapshot> newestFirst(std::vector<Snapshot> snapshots) {
  // Sorting newest first puts equal snapshots side by side, so unique then drops every repeat.
  std::ranges::sort(snapshots, std::greater<>());
  const auto repeats = std::ranges::unique(snapshots);
  snapshots.erase(repeats.begin(), repeats.end());
  return snapshots;
}

}  // namespace

std::vector<Snapshot> SourceGraph::AllSnapshots() const {
  if (derived_ != nullptr) {
    std::vector<Snapshot> commits;
    // Built anew on each call from the derived snapshots, not cached.
    for (const DerivedSnapshot& commit : derived_->snapshots) commits.push_back(ToSnapshot(commit.Snapshot));
    return newestFirst(std::move(commits));
  }
  // Gathered once from every tree on the first call; later calls copy the cached list.
  std::call_once(all_snapshots_once_, [this] {
    std::vector<Snapshot> all;
    for (const auto& [name, tree] : packages_) {
      for (const SnapshotPackage& entry : tree) all.push_back(entry.Snapshot);
    }
    all_snapshots_ = newestFirst(std::move(all));
  });
  return all_snapshots_;
}

std::map<Snapshot, SnapshotCounts> SourceGraph::SnapshotChangeCounts() const {
  // Each tree is walked from its first entry. The first live node is an add, and each later live
  // node is an update, a return after deletion included. A deleted node is a delete only after a
  // live one. With live, deleted, deleted, live the counts are one add, one delete and one update;
  // the second delete is skipped.
  std::call_once(change_counts_once_, [this] {
    std::map<Snapshot, SnapshotCounts> counts;
    // Creating a record also stamps its own snapshot, so map values carry their key; only
    // snapshots with some change appear.
    auto at = [&](Snapshot snapshot) -> SnapshotCounts& {
      SnapshotCounts& record = counts[snapshot];
      record.Snapshot = snapshot;
      return record;
    };
    for (const auto& [name, tree] : packages_) {
      bool seen = false;
      bool deleted = false;
      for (const SnapshotPackage& entry : tree) {
        const PackageMeta* meta = Meta(entry.Id);
        // Entries without a node are ignored and change no state.
        if (meta == nullptr) continue;
        if (meta->Deleted) {
          if (!seen || deleted) continue;
          deleted = true;
          ++at(entry.Snapshot).Deletes;
          continue;
        }
        deleted = false;
        if (seen) {
          ++at(entry.Snapshot).Updates;
        } else {
          seen = true;
          ++at(entry.Snapshot).Adds;
        }
      }
    }
    change_counts_ = std::move(counts);
  });
  return change_counts_;
}

std::optional<Snapshot> SourceGraph::SnapshotForSHA(std::string_view name, std::string_view sha256,
                                                    std::string_view path) const {
  const PackageTree* tree = Tree(name);
  if (tree == nullptr) return std::nullopt;
  auto serves = [&](const PackageMeta* meta) {
    return meta != nullptr && meta->SHA256Hash == sha256 && meta->Path == path;
  };
  // The walk runs from the last entry back, so the latest snapshot serving the file wins; a match
  // on any alternate's hash and path counts too.
  for (auto entry = tree->rbegin(); entry != tree->rend(); ++entry) {
    const PackageMeta* meta = Meta(entry->Id);
    // An empty node is skipped together with its alternates.
    if (meta == nullptr || meta->Empty) continue;
    if (serves(meta) || std::ranges::any_of(meta->Alternates, [&](PackageId id) { return serves(Meta(id)); })) {
      return entry->Snapshot;
    }
  }
  return std::nullopt;
}

VersionRange SourceGraph::SnapshotRangeForVersion(std::string_view name, std::string_view version) const {
  const PackageTree* tree = Tree(name);
  if (tree == nullptr) return {};
  auto carries = [&](PackageId id) {
    const PackageMeta* meta = Meta(id);
    if (meta == nullptr || meta->Empty) return false;
    if (meta->Version == version) return true;
    return std::ranges::any_of(meta->Alternates, [&](PackageId alternate) {
      const PackageMeta* build = Meta(alternate);
      return build != nullptr && build->Version == version;
    });
  };
  VersionRange range;
  for (auto entry = tree->rbegin(); entry != tree->rend(); ++entry) {
    // The walk runs newest to oldest. Entries before the first match set next, so it ends as the
    // entry just after the run; last is the run's newest entry and first its oldest. A gap after a
    // match ends the walk, so only the newest run counts: with s1 v1, s2 v2, s3 v2, s4 v3, asking
    // v2 gives first s2, last s3, next s4.
    if (!carries(entry->Id)) {
      if (range.found) break;
      range.next = entry->Snapshot;
      continue;
    }
    if (!range.found) {
      range.found = true;
      range.last = entry->Snapshot;
    }
    range.first = entry->Snapshot;
  }
  // No match returns a default range, dropping any next set on the way.
  if (!range.found) return {};
  return range;
}

std::vector<HistoryPoint> SourceGraph::packageHistory(std::string_view name, bool base) const {
  std::vector<HistoryPoint> history;
  const PackageTree* tree = Tree(name);
  if (tree == nullptr) return history;
  std::optional<std::string_view> open;  // the version served since its point
  // A point is added only when the served version changes.
  for (const SnapshotPackage& entry : *tree) {
    const PackageMeta* meta = Meta(entry.Id);
    const std::uint64_t snapshot = entry.Snapshot.value();
    if (meta != nullptr && !meta->Empty) {
      if (!open || meta->Version != *open) {
        // Nodes loaded from snapshot files carry no creating transaction.
        history.push_back({.Version = meta->Version, .Snapshot = entry.Snapshot, .Current = true});
        open = meta->Version;
      }
    } else if (base) {
      history.push_back({.Snapshot = entry.Snapshot, .Archived = true, .TranId = snapshot});
      open.reset();
    } else if (open) {
      // An archived-only entry ends the served version without a removal.
      if (meta == nullptr || meta->Deleted) {
        history.push_back({.Snapshot = entry.Snapshot, .Archived = true, .TranId = snapshot});
      }
      open.reset();
    }
    // Archived files are reported only while a version is being served, and only those whose
    // version differs from it.
    if (!open) continue;
    for (const ArchivedPkgFile& file : archivedFilesAt(name, entry.Snapshot).first) {
      if (file.Version != *open) {
        history.push_back({.Version = file.Version, .Snapshot = entry.Snapshot, .TranId = snapshot});
      }
    }
  }
  return history;
}

}  // namespace graph
