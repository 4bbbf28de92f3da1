// The repository server's answers about archived versions, packages without a
// current version at a pin, listing extras and lookups by path and by name.
#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "graph/repo_graph.hpp"
#include "internal/pins.hpp"

namespace graph {

namespace {

using internal::EntryWithMeta;
using internal::reportedId;

// Whether the name is live at `at`, or its archive there holds files.
bool hasPackageAt(const SourceGraph& source, std::string_view name, Snapshot at) {
  // A zero id means no current entry, so a name with no current entry but with archived files at
  // `at` still counts as present.
  return source.currentPackageIdAt(name, at) != 0 || !source.archivedFilesAt(name, at).first.empty();
}

// The node of the name's entry at `at` whatever its flags, reported under this
// source; a node holding only the source and name when there is none.
graph::PackageMeta archiveMetaFor(const SourceGraph& source, std::string_view name, Snapshot at) {
  const PackageTree* tree = source.Tree(name);
  const SnapshotPackage* entry = tree != nullptr ? EntryAt(*tree, at) : nullptr;
  const graph::PackageMeta* meta = entry != nullptr ? source.Meta(entry->Id) : nullptr;
  graph::PackageMeta answer;
  // Name and SourceId are set after the copy, so the answer always names this source and the asked
  // name, whether or not a stored node was found.
  if (meta != nullptr) answer = *meta;
  answer.SourceId = source.SourceId();
  answer.Name = name;
  return answer;
}

// The first pin that may answer for the name's archive.
const SourceSnapshot* archiveOwner(std::string_view name, Pins pins, const MetaPredicate* predicate) {
  // Pins are tried in their given order, and the first one that passes every check wins.
  for (const SourceSnapshot& pin : pins) {
    // A pin is skipped when it has no source or when its curated resolution does not allow the
    // name.
    if (pin.Source == nullptr || !isAllowed(pin.Curated.get(), name)) continue;
    if (!hasPackageAt(*pin.Source, name, pin.Snapshot)) continue;
    // A null predicate, or one that tests false as a bool, lets every pin through. Otherwise the
    // predicate sees the node rebuilt at the pin's snapshot, which is a bare source-and-name node
    // when no entry exists there.
    if (predicate != nullptr && *predicate &&
        !(*predicate)(archiveMetaFor(*pin.Source, name, pin.Snapshot))) {
      continue;
    }
    return &pin;
  }
  return nullptr;
}

// The span's elements are copied into an owned vector, so the result does not point into the
// source's storage.
std::vector<ArchivedPkgFile> copyFiles(std::span<const ArchivedPkgFile> files) {
  return {files.begin(), files.end()};
}

// The archived files at the owner's snapshot, and the owner; nothing served
// when there is no owner or it serves no archived versions.
std::pair<ArchivedFiles, const SourceSnapshot*> ownerArchive(Pins pins, std::string_view name,
                                                             const MetaPredicate* predicate) {
  const SourceSnapshot* owner = archiveOwner(name, pins, predicate);
  // An owner whose curation suppresses archives is still returned, paired with empty files and a
  // default Snapshot, so callers can tell which pin answered.
  if (owner == nullptr || archivesSuppressed(owner->Curated.get())) return {{{}, Snapshot()}, owner};
  const auto [files, at] = owner->Source->archivedFilesAt(name, owner->Snapshot);
  // An empty archive is reported with a default Snapshot instead of the one the source returned.
  if (files.empty()) return {{{}, Snapshot()}, owner};
  return {{copyFiles(files), at}, owner};
}

// The node served for an entry under the exceptions: the entry's node, or its
// first alternate that is no exception; nothing when all are.
std::optional<EntryWithMeta> substitute(const SourceGraph& source, const ExceptionSets& exceptions,
                                        EntryWithMeta entry) {
  // An entry that is not an exception is served unchanged. Otherwise alternates are tried in
  // stored order. An alternate whose node is missing from the source is passed over, just like one
  // that is an exception. The substitute keeps the original entry's snapshot.
  if (!exceptions.Contains(source.SourceId(), entry.id)) return entry;
  for (const PackageId alternate : entry.meta->Alternates) {
    if (exceptions.Contains(source.SourceId(), alternate)) continue;
    const graph::PackageMeta* meta = source.Meta(alternate);
    if (meta != nullptr) return EntryWithMeta{alternate, meta, entry.snapshot};
  }
  return std::nullopt;
}

// A non-empty node is live. An empty node marked deleted is a deletion. An empty node without that
// mark is an archived entry, and the code below treats it so.
bool isLive(const graph::PackageMeta& meta) {
  return !meta.Empty;
}
bool isDeletion(const graph::PackageMeta& meta) {
  return meta.Empty && meta.Deleted;
}

}  // namespace

// The database columns for the id and the source's Bioc version are copied, and SysReqs is moved
// out of the local columns.
ListingExtra internal::listingExtra(const SourceGraph& source, PackageId id, const graph::PackageMeta* meta) {
  dbExtra columns = source.DbExtra(id);
  ListingExtra extra{.Occurred = columns.Occurred,
                     .Size = columns.Size,
                     .TranCreate = columns.TranCreate,
                     .SysReqs = std::move(columns.SysReqs),
                     .BiocRepo = {},
                     .BiocVersion = source.BiocVersion()};
  const auto& names = source.BiocRepoNames();
  // BiocRepoID is a 1-based index into the source's repo names. For example, ID 2 with three names
  // picks names[1], while ID 0 or ID 4 leaves BiocRepo empty.
  if (meta != nullptr && meta->BiocRepoID != 0 && meta->BiocRepoID <= names.size()) {
    extra.BiocRepo = names[meta->BiocRepoID - 1];
  }
  return extra;
}

core::Result<ArchivedFiles> RepoGraphR::ArchivedVersionsForPackage(Pins pins, std::string_view name,
                                                                   const MetaPredicate* predicate) const {
  // The owner's archive is returned as is, without the curated version filtering that
  // CuratedArchivedFilesForPackage applies.
  return ownerArchive(pins, name, predicate).first;
}

core::Result<ArchivedFiles> RepoGraphR::CuratedArchivedFilesForPackage(Pins pins, std::string_view name,
                                                                       const MetaPredicate* predicate) const {
  auto [archive, owner] = ownerArchive(pins, name, predicate);
  // Empty files also cover the case of no owner, so the owner is dereferenced below only when
  // files exist.
  if (archive.first.empty()) return archive;
  const CuratedResolution* curated = owner->Curated.get();
  // Strict mode filters through strictArchivedVersions. Any other mode, or no resolution at all,
  // goes through archivedVersions.
  archive.first = curated != nullptr && curated->Mode == kCuratedStrict
                      ? strictArchivedVersions(curated, name, std::move(archive.first))
                      : archivedVersions(curated, name, std::move(archive.first));
  // If filtering leaves nothing, a default ArchivedFiles is returned, so the snapshot is dropped
  // along with the files.
  if (archive.first.empty()) return ArchivedFiles{};
  return archive;
}

core::Result<std::map<std::string, std::vector<ArchivedPkgFile>, std::less<>>>
RepoGraphR::ArchivedFilesForSnapshot(Pins pins, const MetaPredicate* predicate) const {
  // Archived names from every pin are gathered first, so each name is resolved only once even when
  // several pins archive it.
  absl::flat_hash_set<std::string_view> names;
  for (const SourceSnapshot& pin : pins) {
    if (pin.Source == nullptr) continue;
    for (const auto& [name, tree] : pin.Source->Archived()) names.insert(name);
  }
  std::map<std::string, std::vector<ArchivedPkgFile>, std::less<>> archived;
  for (const std::string_view name : names) {
    // Each name is resolved across all pins, so the answering pin may differ from the pin that
    // listed the name. The first error ends the whole listing.
    CORE_ASSIGN_OR_RETURN(ArchivedFiles files, CuratedArchivedFilesForPackage(pins, name, predicate));
    // Names with nothing served are left out, and the std::map keeps the result ordered by name.
    if (!files.first.empty()) archived.emplace(name, std::move(files.first));
  }
  return archived;
}

ListingExtra RepoGraphR::ArchivedListingExtraForPackage(Pins pins, std::string_view name) const {
  const SourceSnapshot* owner = archiveOwner(name, pins, nullptr);
  if (owner == nullptr) return {};
  const graph::PackageMeta meta = archiveMetaFor(*owner->Source, name, owner->Snapshot);
  // listingExtra is asked about id 0, and its per-entry columns are discarded below. Only
  // BiocRepo, taken from the archive node's BiocRepoID, and the source's BiocVersion are kept.
  // With no owner, a default ListingExtra is returned.
  const ListingExtra full = internal::listingExtra(*owner->Source, 0, &meta);
  return {.Occurred = {},
          .Size = 0,
          .TranCreate = 0,
          .SysReqs = {},
          .BiocRepo = full.BiocRepo,
          .BiocVersion = full.BiocVersion};
}

core::Result<std::vector<DBArchivedVersion>> RepoGraphR::DBArchivedVersionsForPackage(
    Pins pins, std::string_view name) const {
  std::vector<DBArchivedVersion> versions;
  const SourceSnapshot* owner = archiveOwner(name, pins, nullptr);
  // The result is empty when there is no owner, when the owner has any curated resolution, or when
  // the source has no database metadata.
  if (owner == nullptr || owner->Curated != nullptr || !owner->Source->HasDbMeta()) return versions;
  // Each archived file at the owner's snapshot becomes one entry, in file order.
  for (const ArchivedPkgFile& file : owner->Source->archivedFilesAt(name, owner->Snapshot).first) {
    DBArchivedVersion& version = versions.emplace_back();
    version.Version = file.Version;
    version.Size = file.Size;
    version.MTime = file.MTime;
    // License and dates are filled only when the source holds detail for that name and version.
    // Otherwise they keep their defaults.
    if (const archivedDetail* detail = owner->Source->ArchivedDetail(name, file.Version)) {
      version.License = detail->License;
      version.DatePublication = detail->DatePublication;
      version.PackageDate = detail->PackageDate;
    }
    // SourceId is the pin's requested source id, not the source graph's own id.
    version.SourceId = owner->RequestedSourceId;
  }
  return versions;
}

namespace {

// The name at one pin with archived packages included; nothing when the pin
// cannot answer.
std::optional<RPackageResolution> resolveIncludingArchivedAtPin(std::string_view name,
                                                                const SourceSnapshot& pin) {
  const SourceGraph& source = *pin.Source;
  const PackageTree* tree = source.Tree(name);
  const auto entry = internal::entryAt(source, tree, pin.Snapshot);
  // A missing entry or a deletion at the pin's snapshot means this pin cannot answer, and the
  // caller then tries the next pin.
  if (!entry || isDeletion(*entry->meta)) return std::nullopt;
  // SourceId is reportedId for the pin, while BaseSourceId is the graph's own id.
  RPackageResolution resolution{.Found = true,
                                .Archived = false,
                                .Stub = false,
                                .SourceId = reportedId(pin),
                                .BaseSourceId = source.SourceId(),
                                .PackageId = entry->id,
                                .Meta = *entry->meta,
                                .Extra = internal::listingExtra(source, entry->id, entry->meta),
                                .Snapshot = entry->snapshot};
  // A live entry is the answer unchanged, with Archived left false.
  if (isLive(*entry->meta)) return resolution;
  resolution.Archived = true;
  // For an archived entry, earlier entries are walked until the first live one. Its id and node
  // replace the archived entry's, while Extra and Snapshot stay those of the archived entry. A
  // deletion met first makes the pin unable to answer.
  for (const EntryWithMeta& before : internal::entriesBefore(source, *tree, entry->snapshot)) {
    if (isDeletion(*before.meta)) return std::nullopt;
    if (!isLive(*before.meta)) continue;
    resolution.PackageId = before.id;
    resolution.Meta = *before.meta;
    return resolution;
  }
  // When no live entry comes before it, the result is a found, archived stub with id 0 and no
  // node.
  resolution.Stub = true;
  resolution.PackageId = 0;
  resolution.Meta.reset();
  return resolution;
}

}  // namespace

core::Result<RPackageResolution> RepoGraphR::PackageIncludingArchived(std::string_view name,
                                                                      Pins pins) const {
  // A pin is skipped when it has no source, when curation disallows the name, or when the source
  // lacks the name. The first resolution found is returned.
  for (const SourceSnapshot& pin : pins) {
    if (pin.Source == nullptr || !isAllowed(pin.Curated.get(), name) || !pin.Source->HasPackageName(name))
      continue;
    if (auto resolution = resolveIncludingArchivedAtPin(name, pin)) return *std::move(resolution);
  }
  // When no pin answers, a default-constructed resolution is returned instead of an error.
  return RPackageResolution{};
}

namespace {

// Visits the last live node before an archived or withheld entry, or a stub.
class ArchivedVisit {
 public:
  // Only references are held, so the exceptions, the visitor and the visited set must outlive the
  // object.
  ArchivedVisit(const ExceptionSets& exceptions, const ArchivedPackageVisitor& visitor,
                absl::flat_hash_set<std::string_view>& visited)
      : exceptions_(exceptions), visitor_(visitor), visited_(visited) {}

  core::Status emitArchivedPredecessor(const SourceSnapshot& pin, std::string_view name,
                                       const PackageTree& tree, const EntryWithMeta& entry,
                                       bool allow_stub) const {
    const SourceGraph& source = *pin.Source;
    bool skipped = false;
    std::optional<EntryWithMeta> predecessor;
    // A deletion ends the visit with nothing emitted. Non-live entries are passed over. The first
    // live entry whose version curation serves as archived becomes the predecessor. A live entry
    // that curation refuses sets skipped.
    for (const EntryWithMeta& before : internal::entriesBefore(source, tree, entry.snapshot)) {
      if (isDeletion(*before.meta)) return {};
      if (!isLive(*before.meta)) continue;
      if (servesArchivedVersion(pin.Curated.get(), name, before.meta->Version)) {
        predecessor = before;
        break;
      }
      skipped = true;
    }
    if (predecessor) {
      // The predecessor still goes through exception substitution. If it and all its alternates
      // are exceptions, nothing is emitted.
      const auto chosen = substitute(source, exceptions_, *predecessor);
      if (!chosen) return {};
      return emit(pin, name, chosen->id, *chosen->meta, true,
                  internal::listingExtra(source, chosen->id, chosen->meta));
    }
    // A stub is emitted only when no earlier live entry existed at all and the caller allows
    // stubs. For example, if the only earlier live version is refused by curation, skipped is true
    // and nothing is emitted.
    if (skipped || !allow_stub) return {};
    graph::PackageMeta stub;
    stub.Name = name;
    stub.BiocRepoID = entry.meta->BiocRepoID;
    // The stub carries only the name and the entry's BiocRepoID, and it is reported with the
    // entry's own id and listing extra.
    return emit(pin, name, entry.id, stub, true, internal::listingExtra(source, entry.id, entry.meta));
  }

  core::Status emit(const SourceSnapshot& pin, std::string_view name, PackageId id,
                    const graph::PackageMeta& meta, bool archived, const ListingExtra& extra) const {
    // A visitor error is returned as is. The name is marked visited only after the visitor
    // succeeds, which is what makes later pins skip it.
    CORE_TRY(visitor_(reportedId(pin), id, meta, archived, extra));
    visited_.insert(name);
    return {};
  }

 private:
  const ExceptionSets& exceptions_;
  const ArchivedPackageVisitor& visitor_;
  // A reference member, so the const methods can still insert into the caller's set.
  absl::flat_hash_set<std::string_view>& visited_;
};

}  // namespace

core::Status RepoGraphR::VisitPackagesIncludingArchived(const util::Version& r_version, Pins pins,
                                                        const ArchivedPackageVisitor& visitor) const {
  const auto exceptions = loadExceptions(r_version);
  std::size_t names = 0;
  // Unlike the other loops in this file, pins with a null Source are not skipped here, so every
  // pin must have a source. The total package count sizes the visited set.
  for (const SourceSnapshot& pin : pins) names += pin.Source->PackageCount();
  absl::flat_hash_set<std::string_view> visited;
  visited.reserve(names);
  const ArchivedVisit visit(*exceptions, visitor, visited);
  // Pins are visited in order, and each name is handled only by the first pin that emits it.
  for (const SourceSnapshot& pin : pins) {
    const SourceGraph& source = *pin.Source;
    const CuratedResolution* curated = pin.Curated.get();
    for (const auto& [name, tree] : source.Packages()) {
      if (visited.contains(name) || !isAllowed(curated, name)) continue;
      const auto entry = internal::entryAt(source, &tree, pin.Snapshot);
      // A missing entry or a deletion leaves the name unvisited, so a later pin may still emit it.
      if (!entry || isDeletion(*entry->meta)) continue;
      if (!isLive(*entry->meta)) {
        // An archived entry yields its last live predecessor, or else a stub.
        CORE_TRY(visit.emitArchivedPredecessor(pin, name, tree, *entry, true));
        continue;
      }
      if (curated != nullptr && !isCurrent(curated, name)) {
        // Under curation, a name that is not current yields only an archived predecessor, never a
        // stub.
        CORE_TRY(visit.emitArchivedPredecessor(pin, name, tree, *entry, false));
        continue;
      }
      const auto chosen = substitute(source, *exceptions, *entry);
      // When the entry and all its alternates are exceptions, the name is skipped and stays
      // unvisited.
      if (!chosen) continue;
      // A one-element list is passed, so servedVersion either accepts the chosen version or
      // returns nothing, and nothing falls back to an archived predecessor.
      const std::string_view candidates[] = {chosen->meta->Version};
      if (servedVersion(curated, name, candidates)) {
        CORE_TRY(visit.emit(pin, name, chosen->id, *chosen->meta, false,
                            internal::listingExtra(source, chosen->id, chosen->meta)));
      } else {
        CORE_TRY(visit.emitArchivedPredecessor(pin, name, tree, *entry, false));
      }
    }
  }
  return {};
}

core::Result<ListingExtra> RepoGraphR::ListingExtraForPackage(const util::Version& r_version,
                                                              std::string_view name, Pins pins) const {
  // The package is resolved through PackageWithSnapshot, and the extra is read from the source of
  // the resolved link. A missing node becomes UnrecognizedPackage.
  CORE_ASSIGN_OR_RETURN(const LinkAtSnapshot found, PackageWithSnapshot(r_version, name, pins));
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, source(found.Link.SourceId));
  const graph::PackageMeta* meta = graph->Meta(found.Link.Id);
  if (meta == nullptr) return core::fail(UnrecognizedPackage());
  return internal::listingExtra(*graph, found.Link.Id, meta);
}

core::Result<std::pair<PackageLink, graph::PackageMeta>> RepoGraphR::PackageWithMetaForPath(
    const util::Version& r_version, std::string_view name, std::string_view path, Pins pins) const {
  CORE_ASSIGN_OR_RETURN(const PackageLink link, Package(r_version, name, pins));
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, source(link.SourceId));
  const graph::PackageMeta* meta = graph->Meta(link.Id);
  if (meta == nullptr) return core::fail(UnrecognizedPackage());
  // The resolved node is returned directly when its Path matches. Only otherwise are alternates
  // searched.
  if (meta->Path == path) return std::pair{link, *meta};
  std::span<const PackageId> candidates = meta->Alternates;
  // A node with no alternates but a nonzero PrimaryId checks the primary itself first, which must
  // match the path and accept r_version, and then falls back to the primary's alternates.
  if (candidates.empty() && meta->PrimaryId != 0) {
    const graph::PackageMeta* primary = graph->Meta(meta->PrimaryId);
    if (primary == nullptr) return core::fail(UnrecognizedPackage());
    if (primary->Path == path && SatisfiesConstraintV3(primary->RDepVersion, r_version)) {
      return std::pair{PackageLink{link.SourceId, meta->PrimaryId}, *primary};
    }
    candidates = primary->Alternates;
  }
  // Any missing candidate node fails at once. A path mismatch moves on to the next candidate.
  for (const PackageId id : candidates) {
    const graph::PackageMeta* candidate = graph->Meta(id);
    if (candidate == nullptr) return core::fail(UnrecognizedPackage());
    if (candidate->Path != path) continue;
    // The first path match whose R requirement rejects r_version ends the search. For example,
    // with alternates B (matching path, needs a newer R) and C (matching path), the result is a
    // failure, not C.
    if (!SatisfiesConstraintV3(candidate->RDepVersion, r_version)) break;
    return std::pair{PackageLink{link.SourceId, id}, *candidate};
  }
  return core::fail(UnrecognizedPackage());
}

std::optional<std::string> RepoGraphR::ResolveBaseName(const rsftypes::NameMatcher& matcher,
                                                       Pins pins) const {
  // Within each pin, the lexicographically smallest name the matcher accepts is picked. The first
  // pin with any match decides, so a smaller match in a later pin is ignored.
  for (const SourceSnapshot& pin : pins) {
    if (pin.Source == nullptr) continue;
    std::optional<std::string_view> smallest;
    for (const auto& [name, tree] : pin.Source->Packages()) {
      if (matcher.Match(name) && (!smallest || name < *smallest)) smallest = name;
    }
    if (smallest) return std::string(*smallest);
  }
  return std::nullopt;
}

}  // namespace graph
