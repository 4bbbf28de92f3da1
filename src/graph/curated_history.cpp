// The history of a curated package and the changes of each curated commit.
#include <algorithm>

#include <absl/strings/ascii.h>

#include "graph/repo_graph.hpp"

namespace graph {

namespace {

using ServedMap = std::map<std::string, std::string, std::less<>>;

// Whether a commit serves this version of the package: strict sources serve
// their closure; match sources what the package's constraint admits.
bool servesVersion(const DerivedSourceData& derived, const DerivedSnapshot& commit, std::string_view name,
                   const std::string& version) {
  // A strict commit serves exactly its closure, so any version found there counts.
  if (derived.strict) return true;
  // A name the commit does not request (a dependency only) or one with an empty constraint is
  // served at any version. A constraint that cannot be checked serves nothing.
  const auto requirement = commit.Requirements.find(name);
  return requirement == commit.Requirements.end() || requirement->second.Specs.empty() ||
         constraintAdmits(requirement->second.Specs, version);
}

rsf::SnapshotPackage change(std::string_view name, std::string_view version, std::string_view action) {
  return {std::string(name), std::string(version), std::string(action)};
}

// The changes from one served map to the next, by lower-cased name, name and action.
std::vector<rsf::SnapshotPackage> diffCuratedUpdates(const ServedMap& previous, const ServedMap& current) {
  // A new name gives "add". A changed version gives "add" for the new version and "archive" for
  // the old one. A vanished name gives "delete" with its last version.
  std::vector<rsf::SnapshotPackage> changes;
  for (const auto& [name, version] : current) {
    const auto before = previous.find(name);
    if (before == previous.end()) {
      changes.push_back(change(name, version, "add"));
    } else if (before->second != version) {
      changes.push_back(change(name, version, "add"));
      changes.push_back(change(name, before->second, "archive"));
    }
  }
  for (const auto& [name, version] : previous) {
    if (!current.contains(name)) changes.push_back(change(name, version, "delete"));
  }
  // Sorts case-insensitively, then by exact name, then by action text. For example, previous
  // {A:1.0, b:2.0} and current {A:1.1, c:1.0} give A add 1.1, A archive 1.0, b delete 2.0, c add
  // 1.0.
  std::ranges::sort(changes, [](const rsf::SnapshotPackage& a, const rsf::SnapshotPackage& b) {
    const std::string lower_a = absl::AsciiStrToLower(a.Name);
    const std::string lower_b = absl::AsciiStrToLower(b.Name);
    return std::tie(lower_a, a.Name, a.Action) < std::tie(lower_b, b.Name, b.Action);
  });
  return changes;
}

}  // namespace

core::Result<std::vector<CuratedHistoryPoint>> RepoGraphR::CuratedPackageHistory(
    std::uint64_t source_id, std::string_view name) const {
  std::vector<CuratedHistoryPoint> history;
  const auto found = sources_.find(source_id);
  // An unknown or non-derived source has no history and is not an error; a missing base source is
  // an error.
  if (found == sources_.end() || found->second->Derived() == nullptr) return history;
  const SourceGraph& curated = *found->second;
  DerivedSourceData& derived = *curated.Derived();
  const auto base = sources_.find(derived.baseSourceId);
  if (base == sources_.end()) {
    return core::fail("CuratedPackageHistory: base source {} not found for derived source {}",
                      derived.baseSourceId, source_id);
  }
  // Persisted closures are loaded once and shared by every commit walked below, so each closure is
  // computed at most once per call.
  CORE_ASSIGN_OR_RETURN(ClosureCache closures, loadPersistedClosures(derived));
  if (derived.snapshots.empty()) return history;
  // In match mode a name that is neither in the newest closure nor requested by the newest commit
  // gets an empty history at once. Strict mode always walks every commit.
  if (!derived.strict) {
    const DerivedSnapshot& newest = derived.snapshots.front();
    CORE_ASSIGN_OR_RETURN(const commitClosure closure, closureFor(derived, base->second, newest, closures));
    if (!closure.Served.contains(name) && !newest.Requirements.contains(name)) return history;
  }
  std::optional<std::string> open;
  // Reverse iteration walks the commits oldest first, because snapshots are stored newest first.
  for (auto commit = derived.snapshots.rbegin(); commit != derived.snapshots.rend(); ++commit) {
    CORE_ASSIGN_OR_RETURN(const commitClosure closure, closureFor(derived, base->second, *commit, closures));
    const Snapshot at = ToSnapshot(commit->Snapshot);
    const auto served = closure.Served.find(name);
    const bool serves =
        served != closure.Served.end() && servesVersion(derived, *commit, name, served->second);
    if (!serves) {
      // A version that stops being served closes with an archived point at this commit's snapshot
      // and an empty Version. With nothing open, no point is added.
      if (open)
        history.push_back({.Version = {},
                           .Snapshot = at,
                           .Archived = true,
                           .Current = false,
                           .TxId = commit->MacroId,
                           .TranId = 0});
      open.reset();
      continue;
    }
    const std::string& version = served->second;
    // A point is added only when the served version changes, so three commits serving 1.0 in a row
    // give one point.
    if (!open || *open != version) {
      history.push_back({.Version = version,
                         .Snapshot = at,
                         .Archived = false,
                         .Current = true,
                         .TxId = commit->MacroId,
                         .TranId = 0});
      open = version;
    }
    // The archived versions this commit serves beside the current one.
    CORE_ASSIGN_OR_RETURN(const auto chosen,
                          resolveDerivedSnapshot(commit->MacroId, curated, base->second, ""));
    // The base is pinned as resolveDerivedSnapshot chooses for this commit's MacroId, not at
    // commit->Snapshot directly.
    const SourceSnapshot pins[] = {{base->second, ToSnapshot(chosen.first), source_id, chosen.second}};
    CORE_ASSIGN_OR_RETURN(const ArchivedFiles archived, CuratedArchivedFilesForPackage(pins, name, nullptr));
    for (const ArchivedPkgFile& file : archived.first) {
      // The current version already has its own point above.
      if (file.Version == version) continue;
      // Every serving commit lists its archived versions again, so a version archived across three
      // commits gives three points.
      history.push_back({.Version = std::string(file.Version),
                         .Snapshot = at,
                         .Archived = false,
                         .Current = false,
                         .TxId = commit->MacroId,
                         .TranId = 0});
    }
  }
  return history;
}

core::Result<std::optional<RepoGraphR::CuratedPair>> RepoGraphR::curatedBaseSourceFor(
    std::uint64_t source_id) const {
  const auto found = sources_.find(source_id);
  // Gives nothing, not an error, for an unknown or non-derived source, and callers then report no
  // updates.
  if (found == sources_.end() || found->second->Derived() == nullptr) return std::nullopt;
  const std::uint64_t base_id = found->second->Derived()->baseSourceId;
  const auto base = sources_.find(base_id);
  if (base == sources_.end()) {
    return core::fail("CuratedTransactionUpdates: base source {} not found for derived source {}", base_id,
                      source_id);
  }
  // A base with no packages counts as not loaded and is an error, so updates are never diffed
  // against an empty base.
  if (base->second->PackageCount() == 0) {
    return core::fail("CuratedTransactionUpdates: base source {} not loaded for derived source {}", base_id,
                      source_id);
  }
  return CuratedPair{found->second.get(), base->second};
}

core::Result<ServedMap> RepoGraphR::servedAt(const DerivedSourceData& derived,
                                             const std::shared_ptr<const SourceGraph>& base,
                                             const DerivedSnapshot& commit, ClosureCache& closures,
                                             ServedCache& served) const {
  // Memoised by MacroId, so a commit shared by two neighbouring diffs in a batch is filtered once.
  if (const auto cached = served.find(commit.MacroId); cached != served.end()) return cached->second;
  CORE_ASSIGN_OR_RETURN(const commitClosure closure, closureFor(derived, base, commit, closures));
  ServedMap kept;
  for (const auto& [name, version] : closure.Served) {
    // In strict mode servesVersion always agrees, so the closure passes through whole. In match
    // mode, names whose version the constraint does not admit are dropped.
    if (servesVersion(derived, commit, name, version)) kept.emplace(name, version);
  }
  return served.emplace(commit.MacroId, std::move(kept)).first->second;
}

core::Result<std::vector<rsf::SnapshotPackage>> RepoGraphR::curatedUpdatesFor(const CuratedPair& curated,
                                                                              std::uint64_t macro_id,
                                                                              ClosureCache& closures,
                                                                              ServedCache& served) const {
  const DerivedSourceData& derived = *curated.derived->Derived();
  const auto commit = std::ranges::find_if(
      derived.snapshots, [macro_id](const DerivedSnapshot& c) { return c.MacroId <= macro_id; });
  // Only an id that is exactly some commit's MacroId has updates; any other id gives an empty
  // list.
  if (commit == derived.snapshots.end() || commit->MacroId != macro_id)
    return std::vector<rsf::SnapshotPackage>{};
  ServedMap previous;
  // std::next gives the next older commit because snapshots are newest first. The oldest commit
  // diffs against an empty map, so all its packages come out as "add".
  if (const auto older = std::next(commit); older != derived.snapshots.end()) {
    CORE_ASSIGN_OR_RETURN(previous, servedAt(derived, curated.base, *older, closures, served));
  }
  CORE_ASSIGN_OR_RETURN(const ServedMap current, servedAt(derived, curated.base, *commit, closures, served));
  return diffCuratedUpdates(previous, current);
}

core::Result<std::vector<rsf::SnapshotPackage>> RepoGraphR::CuratedTransactionUpdates(
    std::uint64_t source_id, std::uint64_t macro_id) const {
  const std::uint64_t ids[] = {macro_id};
  CORE_ASSIGN_OR_RETURN(auto batch, CuratedTransactionUpdatesBatch(source_id, ids));
  // The batch creates an entry for every id it is given, so indexing it here always finds one.
  return std::move(batch[macro_id]);
}

core::Result<std::map<std::uint64_t, std::vector<rsf::SnapshotPackage>>>
RepoGraphR::CuratedTransactionUpdatesBatch(std::uint64_t source_id,
                                           std::span<const std::uint64_t> macro_ids) const {
  std::map<std::uint64_t, std::vector<rsf::SnapshotPackage>> updates;
  CORE_ASSIGN_OR_RETURN(const auto curated, curatedBaseSourceFor(source_id));
  if (!curated) {
    // A non-derived source maps every requested id to an empty list.
    for (const std::uint64_t id : macro_ids) updates[id];
    return updates;
  }
  // Both caches live for the whole batch, so consecutive transactions reuse each other's closures
  // and served maps.
  CORE_ASSIGN_OR_RETURN(ClosureCache closures, loadPersistedClosures(*curated->derived->Derived()));
  ServedCache served;
  for (const std::uint64_t id : macro_ids) {
    // The first failing id aborts the whole batch, and no partial map is returned.
    CORE_ASSIGN_OR_RETURN(updates[id], curatedUpdatesFor(*curated, id, closures, served));
  }
  return updates;
}

}  // namespace graph
