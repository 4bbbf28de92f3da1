// Resolution of names at pins, and the exception sets that choose among the
// builds of a record for an R version.
#include <algorithm>
#include <mutex>

#include <absl/container/flat_hash_set.h>

#include "graph/repo_graph.hpp"

namespace graph {

namespace {

// The node a name's tree serves at the pin: the entry at or before the pin's
// snapshot, replaced by its first alternate that is not an exception when it is
// one itself; nothing when none is left or the node is empty. A curated pin
// serves only names current at it, in a version it serves.
std::optional<RepoGraphR::Resolved> resolvePackageAt(const ExceptionSets& exceptions, const SourceSnapshot& pin,
                                                     std::string_view name, const PackageTree& tree) {
  // A curated pin serves a name only if the name is current there; otherwise resolution at this
  // pin ends at once.
  const CuratedResolution* curated = pin.Curated.get();
  if (curated != nullptr && !isCurrent(curated, name)) return std::nullopt;
  const SourceGraph& source = *pin.Source;
  const SnapshotPackage* entry = EntryAt(tree, pin.Snapshot);
  if (entry == nullptr) return std::nullopt;
  PackageId chosen = entry->Id;
  const PackageMeta* meta = source.Meta(chosen);
  if (meta == nullptr) return std::nullopt;
  // Exceptions are looked up by the pair of source id and node id, so the same id in another
  // source is never affected.
  if (exceptions.Contains(source.SourceId(), chosen)) {
    // Only the order of Alternates decides which replacement is served. The first alternate
    // outside the exceptions wins, even if a later one is newer.
    const auto served = std::ranges::find_if(
        meta->Alternates, [&](PackageId id) { return !exceptions.Contains(source.SourceId(), id); });
    if (served == meta->Alternates.end()) return std::nullopt;
    chosen = *served;
    meta = source.Meta(chosen);
  }
  // Checked again because an alternate's metadata may be missing. An Empty node yields nothing
  // rather than a hollow result.
  if (meta == nullptr || meta->Empty) return std::nullopt;
  // servedVersion takes a list of candidate versions, so the single version is wrapped in a
  // one-element array.
  const std::string_view candidates[] = {meta->Version};
  if (curated != nullptr && !servedVersion(curated, name, candidates)) return std::nullopt;
  // The snapshot returned is the entry's own, which may be earlier than the pin's snapshot.
  return RepoGraphR::Resolved{{source.SourceId(), chosen}, meta, entry->Snapshot};
}

// One build of a group, as the exception rules order them.
struct Build {
  PackageId id = {};
  util::Version version = {};  // unset when the text does not parse
  std::string_view path = {};
  // May be null. compareRequirementVersions then compares it as an unset version.
  const description::Package* requirement = {};
};

int compareRequirementVersions(const description::Package* a, const description::Package* b) {
  static const util::Version kUnset;
  return util::CompareVersions(a != nullptr ? a->Version : kUnset, b != nullptr ? b->Version : kUnset);
}

// Newest package version first, then path ascending, then highest R requirement first.
bool servedBefore(const Build& a, const Build& b) {
  // Example: two builds of version 1.0 at paths "a/x" and "b/x" order "a/x" first. Builds equal in
  // all three keys have no defined order, because std::ranges::sort is not stable.
  if (const int c = util::CompareVersions(a.version, b.version); c != 0) return c > 0;
  if (a.path != b.path) return a.path < b.path;
  return compareRequirementVersions(a.requirement, b.requirement) > 0;
}

}  // namespace

std::optional<RepoGraphR::Resolved> RepoGraphR::toPackage(const ExceptionSets& exceptions, std::string_view name,
                                                          Pins pins) {
  // Pins are tried in order. A pin whose tree exists but resolves to nothing falls through to the
  // next pin, not to failure.
  for (const SourceSnapshot& pin : pins) {
    if (pin.Source == nullptr) continue;
    const PackageTree* tree = pin.Source->Tree(name);
    if (tree == nullptr) continue;
    if (auto resolved = resolvePackageAt(exceptions, pin, name, *tree)) return resolved;
  }
  return std::nullopt;
}

ExceptionSets RepoGraphR::computeExceptions(const util::Version& r_version) const {
  ExceptionSets exceptions;
  // With an unset R version nothing is excluded, so every node serves as stored.
  if (!r_version.Set) return exceptions;
  for (const auto& [source_id, source] : sources_) {
    std::vector<bool>& excluded = exceptions.sets_[source_id];
    // Indexed directly by PackageId, which runs from 1 to NodeCount, so slot 0 is never set.
    excluded.assign(source->NodeCount() + 1, false);
    std::vector<Build> group;
    for (PackageId id = 1; id <= source->NodeCount(); ++id) {
      const graph::PackageMeta& meta = *source->Meta(id);
      if (meta.Alternates.empty()) {
        // A node without alternates is excluded when its R requirement rejects r_version.
        // resolvePackageAt then finds no replacement for it.
        if (!SatisfiesConstraintV3(meta.RDepVersion, r_version)) excluded[id] = true;
        continue;
      }
      group.clear();
      auto describe = [&](PackageId member) {
        const graph::PackageMeta& build = *source->Meta(member);
        // A version that does not parse sorts as an unset Version instead of failing the whole
        // computation.
        util::Version version = util::ParseNewVersion(build.Version).value_or(util::Version());
        group.push_back({member, std::move(version), build.Path, build.RDepVersion});
      };
      describe(id);
      for (const PackageId alternate : meta.Alternates) describe(alternate);
      // After sorting, the first build whose R requirement accepts r_version is the only one left
      // served. Example: A is 2.0 and needs R >= 4.3, B is 1.9 with no limit. Under R 4.2, A is
      // excluded and B is served.
      std::ranges::sort(group, servedBefore);
      const auto served = std::ranges::find_if(group, [&](const Build& build) {
        return SatisfiesConstraintV3(build.requirement, r_version);
      });
      // When no build qualifies, served is end() and every member of the group is excluded.
      for (auto member = group.begin(); member != group.end(); ++member) {
        if (member != served) excluded[member->id] = true;
      }
    }
  }
  return exceptions;
}

std::shared_ptr<const ExceptionSets> RepoGraphR::loadExceptions(const util::Version& r_version) const {
  {
    const std::shared_lock read(lock_);
    // The cache is keyed by the raw version text, so two versions spelled differently get separate
    // entries.
    if (const auto found = exceptions_.find(r_version.Raw); found != exceptions_.end()) return found->second;
  }
  // Computed without the lock: two callers of a new version may both compute it,
  // and the first to store it wins.
  auto fresh = std::make_shared<const ExceptionSets>(computeExceptions(r_version));
  const std::unique_lock write(lock_);
  // try_emplace keeps an entry that is already stored and drops fresh, so every caller shares the
  // first stored set.
  return exceptions_.try_emplace(r_version.Raw, std::move(fresh)).first->second;
}

core::Result<LinkAtSnapshot> RepoGraphR::PackageWithSnapshot(const util::Version& r_version, std::string_view name,
                                                             Pins pins) const {
  const auto exceptions = loadExceptions(r_version);
  const auto resolved = toPackage(*exceptions, name, pins);
  // An unresolved name, including one excluded at every pin, surfaces as UnrecognizedPackage.
  if (!resolved) return core::fail(UnrecognizedPackage());
  return LinkAtSnapshot{resolved->link, resolved->snapshot};
}

core::Result<PackageLink> RepoGraphR::Package(const util::Version& r_version, std::string_view name,
                                              Pins pins) const {
  // The snapshot is discarded; only the link is returned.
  CORE_ASSIGN_OR_RETURN(const LinkAtSnapshot found, PackageWithSnapshot(r_version, name, pins));
  return found.Link;
}

core::Result<graph::PackageMeta> RepoGraphR::PackageMeta(PackageLink link) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, source(link.SourceId));
  // Reads the node as stored, ignoring exception sets and pins.
  const graph::PackageMeta* meta = graph->Meta(link.Id);
  if (meta == nullptr) return core::fail(UnrecognizedPackage());
  return *meta;
}

std::vector<graph::PackageMeta> RepoGraphR::ServedMetas(const util::Version& r_version, std::uint64_t source_id,
                                                        PackageId id) const {
  std::vector<graph::PackageMeta> served;
  const auto graph = answeringSource(source_id);
  if (!graph) return served;
  const graph::PackageMeta* node = (*graph)->Meta(id);
  if (node == nullptr) return served;
  // A PrimaryId of 0 marks a node that is its own primary. The group is always read from the
  // primary, whichever member id was passed.
  const PackageId primary_id = node->PrimaryId == 0 ? id : node->PrimaryId;
  const graph::PackageMeta* primary = (*graph)->Meta(primary_id);
  if (primary == nullptr) return served;
  const auto exceptions = loadExceptions(r_version);
  // Builds are collected primary first, then alternates in stored order. Empty or excluded builds
  // are skipped, so the result may be empty.
  auto add = [&](PackageId build_id) {
    const graph::PackageMeta* build = (*graph)->Meta(build_id);
    if (build != nullptr && !build->Empty && !exceptions->Contains((*graph)->SourceId(), build_id)) {
      served.push_back(*build);
    }
  };
  add(primary_id);
  for (const PackageId alternate : primary->Alternates) add(alternate);
  return served;
}

bool RepoGraphR::PackageNameKnown(std::uint64_t source_id, std::string_view name) const {
  const auto found = sources_.find(source_id);
  return found != sources_.end() && found->second->HasPackageName(name);
}

MetaPredicate RepoGraphR::BiocRepoPredicate(std::string_view repo) const {
  std::map<std::uint64_t, std::uint8_t> positions;
  for (const auto& [id, graph] : sources_) {
    // Only sources that know the repo get a position, and the predicate compares a meta's
    // BiocRepoID with its own source's position.
    if (const auto position = graph->BiocRepoID(repo)) positions[id] = *position;
  }
  // No source knows the repo, so the predicate rejects everything.
  if (positions.empty()) return [](const graph::PackageMeta&) { return false; };
  return [positions = std::move(positions)](const graph::PackageMeta& meta) {
    const auto found = positions.find(meta.SourceId);
    return found != positions.end() && found->second == meta.BiocRepoID;
  };
}

bool RepoGraphR::verifyRevDep(std::uint64_t source_id, PackageId id, const ExceptionSets& exceptions,
                              Pins pins) const {
  const auto graph = source(source_id);
  if (!graph) return false;
  const graph::PackageMeta* meta = (*graph)->Meta(id);
  if (meta == nullptr) return false;
  // The node counts only if resolving its name at the pins lands exactly on it. Another build or
  // an earlier pin winning makes it false.
  const auto resolved = toPackage(exceptions, meta->Name, pins);
  return resolved && resolved->link == PackageLink{source_id, id};
}

core::Status RepoGraphR::visit(const util::Version& r_version, Pins pins, const MetaPredicate* predicate,
                               const PackageVisitor& visitor) const {
  const auto exceptions = loadExceptions(r_version);
  std::size_t names = 0;
  for (const SourceSnapshot& pin : pins) names += pin.Source != nullptr ? pin.Source->PackageCount() : 0;
  absl::flat_hash_set<std::string_view> visited;
  // Reserved for the sum of package counts over all pins. Names repeated across pins make this an
  // upper bound.
  visited.reserve(names);
  for (const SourceSnapshot& pin : pins) {
    if (pin.Source == nullptr) continue;
    for (const auto& [name, tree] : pin.Source->Packages()) {
      // The early check avoids resolving names already visited. It happens only when a predicate
      // is given; without one, the check at the next step does the same after resolution.
      if (predicate != nullptr && visited.contains(name)) continue;
      const auto resolved = resolvePackageAt(*exceptions, pin, name, tree);
      if (!resolved || visited.contains(name)) continue;
      // A name rejected by the predicate is not marked visited, so a later pin may still offer a
      // build of it that passes.
      if (predicate != nullptr && !(*predicate)(*resolved->meta)) continue;
      // A visitor error stops the walk and is returned. The name is marked visited only after the
      // visitor succeeds.
      CORE_TRY(visitor(resolved->link.SourceId, resolved->link.Id, *resolved->meta));
      visited.insert(name);
    }
  }
  return {};
}

core::Status RepoGraphR::VisitPackages(const util::Version& r_version, Pins pins,
                                       const PackageVisitor& visitor) const {
  return visit(r_version, pins, nullptr, visitor);
}

core::Status RepoGraphR::VisitPackagesWhere(const util::Version& r_version, Pins pins,
                                            const MetaPredicate& predicate, const PackageVisitor& visitor) const {
  return visit(r_version, pins, &predicate, visitor);
}

}  // namespace graph
