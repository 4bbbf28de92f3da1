#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"
#include "graph/id_lists.hpp"
#include "graph/model.hpp"
#include "graph/snapshot.hpp"
#include "timetext/timetext.hpp"

namespace graph {

namespace internal {
struct Storage;
}
struct DerivedSourceData;

// What a source was loaded from: kind 1 when the reader gave a SHA-256 text
// (then `sha`), else 0.
struct LoadedRevision {
  std::uint8_t kind = 0;
  std::string sha = {};
  std::uint64_t tx = 0;

  friend bool operator==(const LoadedRevision&, const LoadedRevision&) = default;
};

// One event of a package's history.
struct HistoryPoint {
  std::string_view Version = {};  // empty for a removal
  graph::Snapshot Snapshot = {};
  bool Archived = false;  // a removal: the package stopped being served here
  bool Current = false;   // a version that became the served one here
  std::uint64_t TxId = 0;
  std::uint64_t TranId = 0;  // removal and archived-version points: the snapshot value

  friend bool operator==(const HistoryPoint&, const HistoryPoint&) = default;
};

// How many names appeared for the first time, changed, and were deleted at a snapshot.
struct SnapshotCounts {
  graph::Snapshot Snapshot = {};
  std::int64_t Adds = 0;
  std::int64_t Updates = 0;
  std::int64_t Deletes = 0;

  friend bool operator==(const SnapshotCounts&, const SnapshotCounts&) = default;
};

// The newest run of snapshots at which a name's entry carried a version: its
// oldest (first) and newest (last) snapshot, and the entry just newer than the
// run (next; 0 when the run reaches the newest entry).
struct VersionRange {
  graph::Snapshot first = {};
  graph::Snapshot last = {};
  graph::Snapshot next = {};
  bool found = false;

  friend bool operator==(const VersionRange&, const VersionRange&) = default;
};

// The database columns of a node that listings show.
struct dbExtra {
  timetext::Time Occurred = {};
  std::int64_t Size = 0;
  std::uint64_t TranCreate = 0;
  std::string SysReqs = {};
};

// What the database recorded of an archived version.
struct archivedDetail {
  std::string License = {};
  std::int64_t DatePublication = 0;  // Unix seconds; 0: not recorded
  std::int64_t PackageDate = 0;      // Unix seconds; 0: not recorded
};

// A reverse-dependency candidate within a source: a node whose list of the kind
// (its forward bit) may name the node it is filed under.
struct RevDep {
  std::uint16_t kind = 0;
  PackageId id = 0;
};

// The same across sources: the depending node of another source.
struct RevLink {
  std::uint16_t kind = 0;
  PackageLink link = {};
};

// The graph of one source (one snapshot file): every package file of every
// record as a node, and per package name a tree of the snapshots at which the
// name resolves to a node. Read-only once built (SourceGraphBuilder), apart
// from two compute-once caches; safe for any number of concurrent readers.
class SourceGraph {
 public:
  ~SourceGraph();
  SourceGraph(const SourceGraph&) = delete;
  SourceGraph& operator=(const SourceGraph&) = delete;

  std::uint64_t SourceId() const { return source_id_; }
  // The reader's SHA-256 text, else the newest snapshot loaded in decimal.
  const std::string& Version() const { return version_; }
  const LoadedRevision& Revision() const { return revision_; }
  // Bioconductor repository names in the order first seen.
  const std::vector<std::string>& BiocRepoNames() const { return bioc_repo_names_; }
  // The first non-empty Bioconductor version seen.
  const std::string& BiocVersion() const { return bioc_version_; }

  // The node of an id; null for an unknown one.
  const PackageMeta* Meta(PackageId id) const;
  std::size_t NodeCount() const { return metas_.size(); }

  // Every package name with its tree.
  const absl::flat_hash_map<std::string_view, PackageTree>& Packages() const { return packages_; }
  // The tree of a name; null when the source never had the name.
  const PackageTree* Tree(std::string_view name) const;
  bool HasPackageName(std::string_view name) const { return Tree(name) != nullptr; }
  // 1 + the repository's position in BiocRepoNames; nothing when absent.
  std::optional<std::uint8_t> BiocRepoID(std::string_view repo) const;

  // The node of the name at `at`, without exceptions; 0 when there is none or it is empty.
  PackageId currentPackageIdAt(std::string_view name, Snapshot at) const;
  // The archive node of the name at `at`: its files and snapshot; (empty, 0)
  // when there is none.
  std::pair<std::span<const ArchivedPkgFile>, Snapshot> archivedFilesAt(std::string_view name,
                                                                         Snapshot at) const;

  // Whether the source has database columns for its nodes: a source loaded
  // without a SHA-256 text (each node then has zero columns and its system
  // requirements), or one given them.
  bool HasDbMeta() const { return revision_.kind == 0 || !db_meta_.empty(); }
  // The database columns of a node; zero when the source has none for it.
  dbExtra DbExtra(PackageId id) const;
  // What the database recorded of an archived version; null when nothing.
  const archivedDetail* ArchivedDetail(std::string_view name, std::string_view version) const;
  // The curated or derived source's own data; null for a plain source.
  const std::shared_ptr<DerivedSourceData>& Derived() const { return derived_; }
  // Every archive tree.
  const absl::flat_hash_map<std::string_view, ArchiveTree>& Archived() const { return archived_; }

  // The nodes of this source that may name `id` as a dependency.
  std::span<const RevDep> RevDeps(PackageId id) const;

  // Every snapshot of any name's tree, newest first, without repeats; for a
  // derived source, the snapshots its commits name.
  std::vector<Snapshot> AllSnapshots() const;
  // Adds, updates and deletes of names per snapshot (snapshots with none left out).
  std::map<Snapshot, SnapshotCounts> SnapshotChangeCounts() const;
  // Every name that ever had an entry.
  std::size_t PackageCount() const { return packages_.size(); }
  // The newest snapshot that served the file with this SHA-256 and path, as the
  // primary or an alternate build.
  std::optional<Snapshot> SnapshotForSHA(std::string_view name, std::string_view sha256,
                                         std::string_view path) const;
  VersionRange SnapshotRangeForVersion(std::string_view name, std::string_view version) const;
  // The history of the name over every snapshot, oldest first. With `base`, an
  // archived-only entry is a removal like a deletion.
  std::vector<HistoryPoint> packageHistory(std::string_view name, bool base) const;

 private:
  friend class SourceGraphBuilder;
  SourceGraph();

  std::uint64_t source_id_ = 0;
  std::string version_ = {};
  LoadedRevision revision_ = {};
  std::vector<std::string> bioc_repo_names_ = {};
  std::string bioc_version_ = {};
  std::vector<PackageMeta> metas_ = {};  // id - 1
  absl::flat_hash_map<std::string_view, PackageTree> packages_ = {};
  absl::flat_hash_map<std::string_view, ArchiveTree> archived_ = {};
  IdLists<RevDep> rev_deps_ = {};
  absl::flat_hash_map<PackageId, dbExtra> db_meta_ = {};
  std::map<std::pair<std::string, std::string>, archivedDetail, std::less<>> archived_details_ = {};
  std::shared_ptr<DerivedSourceData> derived_ = {};
  std::unique_ptr<internal::Storage> storage_;  // what the views of the nodes point into

  mutable std::once_flag all_snapshots_once_;
  mutable std::vector<Snapshot> all_snapshots_ = {};
  mutable std::once_flag change_counts_once_;
  mutable std::map<Snapshot, SnapshotCounts> change_counts_ = {};
};

// Builds a SourceGraph: nodes get ids 1, 2, 3 ... in the order they are added.
// Every text a node holds must come from this builder (Intern, Copy and the
// list tables), which detaches it from the record it was read from.
class SourceGraphBuilder {
 public:
  explicit SourceGraphBuilder(std::uint64_t source_id);
  ~SourceGraphBuilder();
  SourceGraphBuilder(const SourceGraphBuilder&) = delete;
  SourceGraphBuilder& operator=(const SourceGraphBuilder&) = delete;

  // One shared copy per distinct text.
  std::string_view Intern(std::string_view text);
  // A copy of its own.
  std::string_view Copy(std::string_view text);
  // The dependency list parsed from a field text: one stored list per distinct text.
  std::span<const RDependency> Dependencies(std::string_view field, std::vector<RDependency>&& parsed);
  // The R requirement parsed from a text: one per distinct text; null for nothing.
  const description::Package* Requirement(std::string_view text,
                                          std::optional<description::Package>&& parsed);
  // The standardised licence, computed once per distinct text.
  std::span<const std::string> LicenseTypes(std::string_view license);
  // The id of a Bioconductor repository name (0 for none), new names appended
  // to the list. More than 255 names do not fit the 8-bit ids and fail.
  core::Result<std::uint8_t> BiocRepo(std::string_view name);
  // Keeps the first non-empty version.
  void SetBiocVersion(std::string_view version);
  // The database columns of a node, as a database load gives them.
  void SetDbExtra(PackageId id, dbExtra extra);
  void SetArchivedDetail(std::string_view name, std::string_view version, archivedDetail detail);
  // Makes the source a derived one.
  void SetDerived(std::shared_ptr<DerivedSourceData> derived);

  // Makes room for this many nodes in all.
  void Reserve(std::size_t nodes);
  // Adds a node; its id is the number of nodes added so far.
  PackageId AddNode(const PackageMeta& meta);
  // Files a later file of a record as an alternate of the record's primary node.
  void AddAlternate(PackageId primary, PackageId alternate);
  // Makes sure the name has a tree, empty or not.
  void AddName(std::string_view name);
  // Enters (at, id) into the name's tree, replacing an entry at the same snapshot.
  void SetEntry(std::string_view name, Snapshot at, PackageId id);
  // Enters the archive node (at, files) of the name, replacing one at the same snapshot.
  void SetArchived(std::string_view name, Snapshot at, std::vector<ArchivedPkgFile> files);

  // Orders the trees, builds the reverse-dependency index on `threads` workers
  // (0: one per processor) and hands the graph out.
  std::shared_ptr<const SourceGraph> Finish(std::string version, LoadedRevision revision, int threads = 0);

 private:
  std::unique_ptr<SourceGraph> graph_ = {};
  std::uint64_t sequence_ = 0;
  // Tree entries in the order entered, each with its sequence number; sorted at Finish.
  absl::flat_hash_map<std::string_view, std::vector<std::pair<SnapshotPackage, std::uint64_t>>> entries_ = {};
  absl::flat_hash_map<std::string_view, std::vector<std::pair<ArchivedNode, std::uint64_t>>> archived_ = {};
  std::vector<std::vector<PackageId>> alternates_ = {};  // primary id - 1
};

}  // namespace graph
