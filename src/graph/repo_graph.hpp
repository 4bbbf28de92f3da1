#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "graph/curated.hpp"
#include "graph/model.hpp"
#include "graph/source_graph.hpp"
#include "rsf/reader/snapshot_reader.hpp"
#include "rsf/types/name_matcher.hpp"
#include "store/storetypes/rpackage.hpp"
#include "store/storetypes/tx_pin.hpp"
#include "timetext/timetext.hpp"
#include "util/plain_version.hpp"

// The package graph as the mirroring commands use it: one or two sources (a
// CRAN or Bioconductor snapshot file, and its companion), queried at pins.
//
//   auto graph = rsfgraph::CRANSource{}.BuildRepoGraphFromFile(path);
//   const graph::SourceSnapshot pins[] = {{graph->Sources().at(1), graph::kLatestSnapshot}};
//   auto closure = graph->TransitiveReqsMultiAgnostic(names, true, graph::ClosureOptions(), pins);
//
// Every operation may run on any number of threads at once. Results that carry
// a PackageMeta view the graph's storage: keep the graph alive while using them.
// "unrecognized package id; cannot compute dependencies" (UnrecognizedPackage())
// answers a name no pin resolves and an unknown source or node.
namespace graph {

// "unrecognized package id; cannot compute dependencies".
const core::Error& UnrecognizedPackage();

// One pin of a request: resolve at or before `Snapshot` in `Source`. Requests
// take a list of pins, tried in order; the first that resolves a name answers.
struct SourceSnapshot {
  std::shared_ptr<const SourceGraph> Source = {};
  graph::Snapshot Snapshot = {};
  std::uint64_t RequestedSourceId = 0;  // the id results report; 0: the source's own
  // What a curated pin serves; none for a plain pin.
  std::shared_ptr<const CuratedResolution> Curated = {};
};
using Pins = std::span<const SourceSnapshot>;

using SourceMap = std::map<std::uint64_t, std::shared_ptr<const SourceGraph>>;

// A test of a node.
using MetaPredicate = std::function<bool(const PackageMeta&)>;
// Called with (source id, id, node); an error ends the visit.
using PackageVisitor = std::function<core::Status(std::uint64_t, PackageId, const PackageMeta&)>;

// What a requirement walk follows and collects.
struct WalkOptions {
  RequirementType kinds = {};      // followed from every package, the roots included
  RequirementType rootKinds = {};  // followed from the roots only, in addition
  bool transitive = false;    // collect and walk beyond the roots' own dependencies
  bool includeSelf = false;   // the roots are entries of the result
  bool includeMissing = false;  // dependencies that resolve nowhere are entries without a link
};

// The closure of a list of names: Depends, Imports and LinkingTo, all the way
// down, the roots and what resolves nowhere included.
constexpr WalkOptions ClosureOptions() {
  return {.kinds = {RequirementType::kForwardDepends | RequirementType::kForwardImports |
                    RequirementType::kForwardLinkingTo},
          .transitive = true,
          .includeSelf = true,
          .includeMissing = true};
}

// The direct dependencies of one package through the given forward kinds, with the package itself.
constexpr WalkOptions DirectOptions(RequirementType kinds) {
  return {.rootKinds = kinds, .includeSelf = true, .includeMissing = true};
}

// A resolved name with the snapshot of the tree entry that was found.
struct LinkAtSnapshot {
  PackageLink Link = {};
  graph::Snapshot Snapshot = {};
};

// Per source, the nodes that are not served for one R version.
class ExceptionSets {
 public:
  bool Contains(std::uint64_t source_id, PackageId id) const {
    const auto found = sets_.find(source_id);
    return found != sets_.end() && id < found->second.size() && found->second[id];
  }

 private:
  friend class RepoGraphR;
  std::map<std::uint64_t, std::vector<bool>> sets_ = {};  // indexed by id
};

// What a repository listing shows beside a package.
struct ListingExtra {
  timetext::Time Occurred = {};
  std::int64_t Size = 0;
  std::uint64_t TranCreate = 0;
  std::string SysReqs = {};
  std::string BiocRepo = {};
  std::string BiocVersion = {};

  friend bool operator==(const ListingExtra&, const ListingExtra&) = default;
};

// An archived version as the database lists it.
struct DBArchivedVersion {
  std::string Version = {};
  std::int64_t Size = 0;
  std::int64_t MTime = 0;
  std::string License = {};
  std::int64_t DatePublication = 0;
  std::int64_t PackageDate = 0;
  std::uint64_t SourceId = 0;

  friend bool operator==(const DBArchivedVersion&, const DBArchivedVersion&) = default;
};

// A name resolved at a pin with archived packages included: the live node, or
// the last live node before the package was archived (Archived), or neither (Stub).
struct RPackageResolution {
  bool Found = false;
  bool Archived = false;
  bool Stub = false;
  std::uint64_t SourceId = 0;      // the id to report
  std::uint64_t BaseSourceId = 0;  // the source graph that answered
  graph::PackageId PackageId = 0;
  std::optional<graph::PackageMeta> Meta = {};
  ListingExtra Extra = {};
  graph::Snapshot Snapshot = {};
};

// Called with (reported source id, id, node, archived, listing extra); an error ends the visit.
using ArchivedPackageVisitor =
    std::function<core::Status(std::uint64_t, PackageId, const PackageMeta&, bool, const ListingExtra&)>;

// One event of a curated package's history; as HistoryPoint, with the version
// held as its own text (a stored closure is no part of the graph).
struct CuratedHistoryPoint {
  std::string Version = {};  // empty for a removal
  graph::Snapshot Snapshot = {};
  bool Archived = false;
  bool Current = false;
  std::uint64_t TxId = 0;
  std::uint64_t TranId = 0;

  friend bool operator==(const CuratedHistoryPoint&, const CuratedHistoryPoint&) = default;
};

// Archived files and the snapshot of the archive node they come from (0 when none).
using ArchivedFiles = std::pair<std::vector<ArchivedPkgFile>, graph::Snapshot>;

// The interface through which the commands use the graph.
class RepoGraph {
 public:
  virtual ~RepoGraph() = default;

  // Every snapshot of a source, newest first.
  virtual core::Result<std::vector<Snapshot>> AllSnapshots(std::uint64_t source_id) const = 0;
  // History of a package in one pin, removals always reported.
  virtual core::Result<std::vector<HistoryPoint>> BasePackageHistory(const SourceSnapshot& pin,
                                                                     std::string_view name) const = 0;
  // Accepts the nodes of one Bioconductor repository.
  virtual MetaPredicate BiocRepoPredicate(std::string_view repo) const = 0;
  // The build hash of a resolved package for an R version over pins.
  virtual core::Result<std::string> CalculateAsh(const util::Version& r_version, PackageLink link,
                                                 Pins pins) const = 0;
  // Closes Done(), once; every operation keeps working.
  virtual core::Status Close() = 0;
  virtual std::stop_token Done() const = 0;
  // The build hash of an older version, resolved where that version first appeared (in its newest run).
  virtual core::Result<std::string> HistoricalVersionAsh(const util::Version& r_version, std::uint64_t source_id,
                                                         std::string_view name, std::string_view version,
                                                         Pins pins) const = 0;
  // The node of an older version.
  virtual core::Result<graph::PackageMeta> HistoricalVersionMeta(std::uint64_t source_id, std::string_view name,
                                                                 std::string_view version, Pins pins) const = 0;
  // The node a name resolves to at the pins for an R version.
  virtual core::Result<PackageLink> Package(const util::Version& r_version, std::string_view name,
                                            Pins pins) const = 0;
  // The number of package names of a source.
  virtual core::Result<std::size_t> PackageCount(std::uint64_t source_id) const = 0;
  // History points of a package in one pin, oldest first.
  virtual core::Result<std::vector<HistoryPoint>> PackageHistory(const SourceSnapshot& pin,
                                                                 std::string_view name) const = 0;
  virtual core::Result<graph::PackageMeta> PackageMeta(PackageLink link) const = 0;
  // Whether a source has the name at all (even only as removed).
  virtual bool PackageNameKnown(std::uint64_t source_id, std::string_view name) const = 0;
  // Package plus the snapshot of the tree entry found.
  virtual core::Result<LinkAtSnapshot> PackageWithSnapshot(const util::Version& r_version, std::string_view name,
                                                           Pins pins) const = 0;
  // The date of the snapshot that first published a version (in its newest run); nothing when it never did.
  virtual core::Result<std::optional<timetext::Time>> PublicationSnapshotDate(std::uint64_t source_id,
                                                                              std::string_view name,
                                                                              std::string_view version) const = 0;
  // The builds of a node's record served for an R version (all non-empty ones for the unset version).
  virtual std::vector<graph::PackageMeta> ServedMetas(const util::Version& r_version, std::uint64_t source_id,
                                                      PackageId id) const = 0;
  virtual core::Result<std::map<Snapshot, SnapshotCounts>> SnapshotChangeCounts(std::uint64_t source_id) const = 0;
  // The newest snapshot that served the file with this checksum and path.
  virtual core::Result<std::optional<Snapshot>> SnapshotForSHA(std::uint64_t source_id, std::string_view name,
                                                               std::string_view sha256,
                                                               std::string_view path) const = 0;
  virtual core::Result<VersionRange> SnapshotRangeForVersion(std::uint64_t source_id, std::string_view name,
                                                             std::string_view version) const = 0;
  // The sources by id; callers build their pins from them.
  virtual const SourceMap& Sources() const = 0;

  // Requirement walks. Results are sorted by name, then path.
  virtual core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqs(const util::Version& r_version,
                                                                        std::string_view name,
                                                                        const WalkOptions& options,
                                                                        Pins pins) const = 0;
  virtual core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsFromLink(const util::Version& r_version,
                                                                                PackageLink root,
                                                                                std::string_view root_name,
                                                                                const WalkOptions& options,
                                                                                Pins pins) const = 0;
  // Without an R version; every served build of each package is read.
  virtual core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsFromLinkAgnostic(
      PackageLink root, std::string_view root_name, const WalkOptions& options, Pins pins) const = 0;
  // A root that resolves nowhere fails the call, or is skipped with `skip_missing_roots`.
  virtual core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMulti(const util::Version& r_version,
                                                                             std::span<const std::string> names,
                                                                             bool skip_missing_roots,
                                                                             const WalkOptions& options,
                                                                             Pins pins) const = 0;
  virtual core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMultiAgnostic(
      std::span<const std::string> names, bool skip_missing_roots, const WalkOptions& options,
      Pins pins) const = 0;
  // Roots given as earlier results; an entry without a link is skipped.
  virtual core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMultiFromLinks(
      const util::Version& r_version, std::span<const PackageLinkWithMeta> roots, const WalkOptions& options,
      Pins pins) const = 0;
  virtual core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMultiFromLinksAgnostic(
      std::span<const PackageLinkWithMeta> roots, const WalkOptions& options, Pins pins) const = 0;

  // Visits every name resolvable at the pins once, through the first pin that resolves it.
  virtual core::Status VisitPackages(const util::Version& r_version, Pins pins,
                                     const PackageVisitor& visitor) const = 0;
  // As VisitPackages, only for nodes the predicate accepts; a name rejected at
  // one pin may still be visited through a later one.
  virtual core::Status VisitPackagesWhere(const util::Version& r_version, Pins pins,
                                          const MetaPredicate& predicate,
                                          const PackageVisitor& visitor) const = 0;

  // The repository server's operations: archived versions, listings, lookups
  // by path and name, versions matching a constraint, transaction pins and
  // curated sources. A null predicate accepts every node.
  virtual core::Result<std::map<std::string, std::vector<ArchivedPkgFile>, std::less<>>> ArchivedFilesForSnapshot(
      Pins pins, const MetaPredicate* predicate) const = 0;
  // The archived files the owning pin serves.
  virtual core::Result<ArchivedFiles> CuratedArchivedFilesForPackage(Pins pins, std::string_view name,
                                                                     const MetaPredicate* predicate) const = 0;
  // The archived files of the owning pin, unfiltered.
  virtual core::Result<ArchivedFiles> ArchivedVersionsForPackage(Pins pins, std::string_view name,
                                                                 const MetaPredicate* predicate) const = 0;
  virtual ListingExtra ArchivedListingExtraForPackage(Pins pins, std::string_view name) const = 0;
  virtual core::Result<std::vector<DBArchivedVersion>> DBArchivedVersionsForPackage(Pins pins,
                                                                                    std::string_view name) const = 0;
  virtual core::Result<RPackageResolution> PackageIncludingArchived(std::string_view name, Pins pins) const = 0;
  // Every name once, through the first pin that serves it: a live node, else
  // the last live node before it was archived, else (where allowed) a stub.
  virtual core::Status VisitPackagesIncludingArchived(const util::Version& r_version, Pins pins,
                                                      const ArchivedPackageVisitor& visitor) const = 0;
  virtual core::Result<ListingExtra> ListingExtraForPackage(const util::Version& r_version, std::string_view name,
                                                            Pins pins) const = 0;
  // The resolved node or one of its builds whose path is `path`.
  virtual core::Result<std::pair<PackageLink, graph::PackageMeta>> PackageWithMetaForPath(
      const util::Version& r_version, std::string_view name, std::string_view path, Pins pins) const = 0;
  // The byte-wise smallest name the matcher accepts, from the first pin that has one.
  virtual std::optional<std::string> ResolveBaseName(const rsftypes::NameMatcher& matcher, Pins pins) const = 0;
  // Every served build of the package at or before the owning pin whose version
  // meets the constraint, newest first; nothing when no pin has the package.
  virtual core::Result<std::optional<storetypes::RPackageRecord>> PackageVersionsMatchingConstraint(
      Pins pins, std::string_view name, std::string_view constraint) const = 0;
  // The graph's pins for a request's transaction pins, in order; pins of
  // unknown sources are dropped.
  virtual core::Result<std::vector<SourceSnapshot>> MapSTPs(std::span<const storetypes::SourceTxPin> pins) const = 0;
  // The package changes that the source's snapshot brought.
  virtual core::Result<std::vector<rsf::SnapshotPackage>> SnapshotTransactionPackages(std::uint64_t source_id,
                                                                                      Snapshot at) const = 0;
  // The versions a curated source served for a package, commit by commit; empty
  // for a source that is not curated.
  virtual core::Result<std::vector<CuratedHistoryPoint>> CuratedPackageHistory(std::uint64_t source_id,
                                                                               std::string_view name) const = 0;
  // The changes of the served versions that the curated commit at exactly this
  // transaction made: "add", "archive" and "delete".
  virtual core::Result<std::vector<rsf::SnapshotPackage>> CuratedTransactionUpdates(std::uint64_t source_id,
                                                                                    std::uint64_t macro_id) const = 0;
  virtual core::Result<std::map<std::uint64_t, std::vector<rsf::SnapshotPackage>>> CuratedTransactionUpdatesBatch(
      std::uint64_t source_id, std::span<const std::uint64_t> macro_ids) const = 0;
};

class RepoGraphR;

// Joins sources into one graph and builds the reverse-dependency index across
// them on `threads` workers (0: one per processor). Sources in `resolve_only`
// are resolved but take no part in that index. Two sources with one id are a
// programming error that stops the process.
std::shared_ptr<RepoGraphR> NewRepoGraphRWithResolveOnly(const std::set<std::uint64_t>* resolve_only,
                                                        std::vector<std::shared_ptr<const SourceGraph>> sources,
                                                        int threads = 0);

// The package changes at exactly snapshot `at` of one source, names in
// case-insensitive order: "add" for the new entry's builds, then "update" (or
// "delete") for the builds of the entry it replaced. None at latest.
std::vector<rsf::SnapshotPackage> SnapshotTransactionPackages(const SourceGraph& source, Snapshot at);

// The persisted closures of a derived source by commit; a store failure fails,
// a record that does not decode is logged and skipped.
core::Result<std::map<std::uint64_t, commitClosure>> loadPersistedClosures(const DerivedSourceData& derived);

// The graph of all sources.
class RepoGraphR final : public RepoGraph {
 public:
  core::Result<std::vector<Snapshot>> AllSnapshots(std::uint64_t source_id) const override;
  core::Result<std::vector<HistoryPoint>> BasePackageHistory(const SourceSnapshot& pin,
                                                             std::string_view name) const override;
  MetaPredicate BiocRepoPredicate(std::string_view repo) const override;
  core::Result<std::string> CalculateAsh(const util::Version& r_version, PackageLink link,
                                         Pins pins) const override;
  core::Status Close() override;
  std::stop_token Done() const override { return done_.get_token(); }
  core::Result<std::string> HistoricalVersionAsh(const util::Version& r_version, std::uint64_t source_id,
                                                 std::string_view name, std::string_view version,
                                                 Pins pins) const override;
  core::Result<graph::PackageMeta> HistoricalVersionMeta(std::uint64_t source_id, std::string_view name,
                                                         std::string_view version, Pins pins) const override;
  core::Result<PackageLink> Package(const util::Version& r_version, std::string_view name,
                                    Pins pins) const override;
  core::Result<std::size_t> PackageCount(std::uint64_t source_id) const override;
  core::Result<std::vector<HistoryPoint>> PackageHistory(const SourceSnapshot& pin,
                                                         std::string_view name) const override;
  core::Result<graph::PackageMeta> PackageMeta(PackageLink link) const override;
  bool PackageNameKnown(std::uint64_t source_id, std::string_view name) const override;
  core::Result<LinkAtSnapshot> PackageWithSnapshot(const util::Version& r_version, std::string_view name,
                                                   Pins pins) const override;
  core::Result<std::optional<timetext::Time>> PublicationSnapshotDate(std::uint64_t source_id,
                                                                      std::string_view name,
                                                                      std::string_view version) const override;
  std::vector<graph::PackageMeta> ServedMetas(const util::Version& r_version, std::uint64_t source_id,
                                              PackageId id) const override;
  core::Result<std::map<Snapshot, SnapshotCounts>> SnapshotChangeCounts(std::uint64_t source_id) const override;
  core::Result<std::optional<Snapshot>> SnapshotForSHA(std::uint64_t source_id, std::string_view name,
                                                       std::string_view sha256,
                                                       std::string_view path) const override;
  core::Result<VersionRange> SnapshotRangeForVersion(std::uint64_t source_id, std::string_view name,
                                                     std::string_view version) const override;
  const SourceMap& Sources() const override { return sources_; }

  core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqs(const util::Version& r_version,
                                                                std::string_view name, const WalkOptions& options,
                                                                Pins pins) const override;
  core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsFromLink(const util::Version& r_version,
                                                                        PackageLink root,
                                                                        std::string_view root_name,
                                                                        const WalkOptions& options,
                                                                        Pins pins) const override;
  core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsFromLinkAgnostic(PackageLink root,
                                                                                std::string_view root_name,
                                                                                const WalkOptions& options,
                                                                                Pins pins) const override;
  core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMulti(const util::Version& r_version,
                                                                     std::span<const std::string> names,
                                                                     bool skip_missing_roots,
                                                                     const WalkOptions& options,
                                                                     Pins pins) const override;
  core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMultiAgnostic(std::span<const std::string> names,
                                                                             bool skip_missing_roots,
                                                                             const WalkOptions& options,
                                                                             Pins pins) const override;
  core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMultiFromLinks(
      const util::Version& r_version, std::span<const PackageLinkWithMeta> roots, const WalkOptions& options,
      Pins pins) const override;
  core::Result<std::vector<PackageLinkWithMeta>> TransitiveReqsMultiFromLinksAgnostic(
      std::span<const PackageLinkWithMeta> roots, const WalkOptions& options, Pins pins) const override;

  core::Status VisitPackages(const util::Version& r_version, Pins pins,
                             const PackageVisitor& visitor) const override;
  core::Status VisitPackagesWhere(const util::Version& r_version, Pins pins, const MetaPredicate& predicate,
                                  const PackageVisitor& visitor) const override;

  core::Result<std::map<std::string, std::vector<ArchivedPkgFile>, std::less<>>> ArchivedFilesForSnapshot(
      Pins pins, const MetaPredicate* predicate) const override;
  core::Result<ArchivedFiles> CuratedArchivedFilesForPackage(Pins pins, std::string_view name,
                                                             const MetaPredicate* predicate) const override;
  core::Result<ArchivedFiles> ArchivedVersionsForPackage(Pins pins, std::string_view name,
                                                         const MetaPredicate* predicate) const override;
  ListingExtra ArchivedListingExtraForPackage(Pins pins, std::string_view name) const override;
  core::Result<std::vector<DBArchivedVersion>> DBArchivedVersionsForPackage(Pins pins,
                                                                            std::string_view name) const override;
  core::Result<RPackageResolution> PackageIncludingArchived(std::string_view name, Pins pins) const override;
  core::Status VisitPackagesIncludingArchived(const util::Version& r_version, Pins pins,
                                              const ArchivedPackageVisitor& visitor) const override;
  core::Result<ListingExtra> ListingExtraForPackage(const util::Version& r_version, std::string_view name,
                                                    Pins pins) const override;
  core::Result<std::pair<PackageLink, graph::PackageMeta>> PackageWithMetaForPath(const util::Version& r_version,
                                                                                  std::string_view name,
                                                                                  std::string_view path,
                                                                                  Pins pins) const override;
  std::optional<std::string> ResolveBaseName(const rsftypes::NameMatcher& matcher, Pins pins) const override;
  core::Result<std::optional<storetypes::RPackageRecord>> PackageVersionsMatchingConstraint(
      Pins pins, std::string_view name, std::string_view constraint) const override;
  core::Result<std::vector<SourceSnapshot>> MapSTPs(std::span<const storetypes::SourceTxPin> pins) const override;
  core::Result<std::vector<rsf::SnapshotPackage>> SnapshotTransactionPackages(std::uint64_t source_id,
                                                                              Snapshot at) const override;
  core::Result<std::vector<CuratedHistoryPoint>> CuratedPackageHistory(std::uint64_t source_id,
                                                                       std::string_view name) const override;
  core::Result<std::vector<rsf::SnapshotPackage>> CuratedTransactionUpdates(std::uint64_t source_id,
                                                                            std::uint64_t macro_id) const override;
  core::Result<std::map<std::uint64_t, std::vector<rsf::SnapshotPackage>>> CuratedTransactionUpdatesBatch(
      std::uint64_t source_id, std::span<const std::uint64_t> macro_ids) const override;

  // The exception sets of an R version, computed on first use and cached.
  std::shared_ptr<const ExceptionSets> loadExceptions(const util::Version& r_version) const;
  // Whether the node is what its name resolves to at the pins.
  bool verifyRevDep(std::uint64_t source_id, PackageId id, const ExceptionSets& exceptions, Pins pins) const;
  // The nodes of other sources that may name (source id, id) as a dependency.
  std::span<const RevLink> CrossRevDeps(std::uint64_t source_id, PackageId id) const;

  // A name resolved at one pin: the chosen node and the snapshot of its tree entry.
  struct Resolved {
    PackageLink link = {};
    const graph::PackageMeta* meta = nullptr;
    graph::Snapshot snapshot = {};
  };
  // The first pin that resolves the name; nothing when none does.
  static std::optional<Resolved> toPackage(const ExceptionSets& exceptions, std::string_view name, Pins pins);

 private:
  friend std::shared_ptr<RepoGraphR> NewRepoGraphRWithResolveOnly(const std::set<std::uint64_t>*,
                                                                  std::vector<std::shared_ptr<const SourceGraph>>,
                                                                  int);
  RepoGraphR() = default;

  ExceptionSets computeExceptions(const util::Version& r_version) const;
  void buildRevDeps(int threads);
  // The source graph of an id, where a node of that source lives; UnrecognizedPackage() for an unknown id.
  core::Result<const SourceGraph*> source(std::uint64_t source_id) const;
  // The source graph whose packages answer the questions asked by source id:
  // the source itself, or for a derived source the base it serves. An unknown
  // id fails with UnrecognizedPackage(), a derived source whose base is missing
  // with "base source %d not found for derived source %d" (wrapping it).
  core::Result<const SourceGraph*> selectSource(std::uint64_t source_id) const;
  // selectSource, failing with UnrecognizedPackage() either way.
  core::Result<const SourceGraph*> answeringSource(std::uint64_t source_id) const;
  // One root walk into `collect`, with an optional callback for dependencies that resolve nowhere.
  void walk(const util::Version& r_version, PackageLink root, std::string_view root_name,
            const WalkOptions& options, Pins pins, bool agnostic,
            const std::function<void(const PackageLinkWithMeta&)>& collect,
            const std::function<void(std::string_view)>& on_unresolved) const;
  core::Status visit(const util::Version& r_version, Pins pins, const MetaPredicate* predicate,
                     const PackageVisitor& visitor) const;
  core::Result<std::vector<PackageLinkWithMeta>> walkNames(const util::Version& r_version,
                                                           std::span<const std::string> names,
                                                           bool skip_missing_roots, const WalkOptions& options,
                                                           Pins pins, bool agnostic) const;
  core::Result<std::vector<PackageLinkWithMeta>> walkLinks(const util::Version& r_version,
                                                           std::span<const PackageLinkWithMeta> roots,
                                                           const WalkOptions& options, Pins pins,
                                                           bool agnostic) const;
  struct HistoricalLink {
    const SourceGraph* source = {};
    PackageId id = {};
    graph::Snapshot snapshot = {};
  };
  // The snapshot text and curated resolution of a derived source's commit at
  // the transaction; the archived-snapshot text, when given, wins.
  core::Result<std::pair<std::string, std::shared_ptr<const CuratedResolution>>> resolveDerivedSnapshot(
      std::uint64_t macro_id, const SourceGraph& derived, const std::shared_ptr<const SourceGraph>& base,
      std::string_view archived_snapshot) const;

  // Curated closures (one cache of commit closures per operation).
  using ClosureCache = std::map<std::uint64_t, commitClosure>;
  core::Result<std::set<std::string, std::less<>>> resolveClosureAt(const DerivedSourceData& derived,
                                                                    const std::shared_ptr<const SourceGraph>& base,
                                                                    const DerivedSnapshot& commit) const;
  core::Result<commitClosure> computeCommitClosure(const DerivedSourceData& derived,
                                                   const std::shared_ptr<const SourceGraph>& base,
                                                   const DerivedSnapshot& commit) const;
  core::Result<commitClosure> closureFor(const DerivedSourceData& derived, const std::shared_ptr<const SourceGraph>& base,
                                         const DerivedSnapshot& commit, ClosureCache& cache) const;
  core::Result<CuratedResolution> resolveMatch(const DerivedSourceData& derived,
                                               const std::shared_ptr<const SourceGraph>& base,
                                               const DerivedSnapshot& commit) const;
  core::Result<CuratedResolution> resolveStrict(DerivedSourceData& derived,
                                                const std::shared_ptr<const SourceGraph>& base,
                                                std::uint64_t macro_id) const;

  // A curated source with its base; nothing for a source that is not derived.
  struct CuratedPair {
    const SourceGraph* derived = nullptr;
    std::shared_ptr<const SourceGraph> base = {};
  };
  core::Result<std::optional<CuratedPair>> curatedBaseSourceFor(std::uint64_t source_id) const;
  // The versions each commit serves, by commit (one cache per operation).
  using ServedCache = std::map<std::uint64_t, std::map<std::string, std::string, std::less<>>>;
  core::Result<std::map<std::string, std::string, std::less<>>> servedAt(const DerivedSourceData& derived,
                                                                       const std::shared_ptr<const SourceGraph>& base,
                                                                       const DerivedSnapshot& commit,
                                                                       ClosureCache& closures,
                                                                       ServedCache& served) const;
  core::Result<std::vector<rsf::SnapshotPackage>> curatedUpdatesFor(const CuratedPair& curated,
                                                                    std::uint64_t macro_id, ClosureCache& closures,
                                                                    ServedCache& served) const;

  core::Result<HistoricalLink> historicalVersionLink(std::uint64_t source_id, std::string_view name,
                                                     std::string_view version) const;

  SourceMap sources_ = {};
  // Dependency source id -> dependency id -> dependers in other sources.
  std::map<std::uint64_t, IdLists<RevLink>> rev_deps_ = {};
  std::set<std::uint64_t> resolve_only_ = {};
  mutable std::shared_mutex lock_;  // guards exceptions_
  mutable std::map<std::string, std::shared_ptr<const ExceptionSets>, std::less<>> exceptions_ = {};
  std::stop_source done_ = {};
  std::atomic<bool> closed_ = false;
};

}  // namespace graph
