#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "description/description.hpp"
#include "graph/dependency.hpp"
#include "graph/requirement_type.hpp"
#include "graph/snapshot.hpp"

// The nodes of the package graph and the references to them.
//
// A node's texts and lists are views into storage that its source graph owns:
// a PackageMeta, and every result that carries one, stays valid as long as the
// graph it came from (hold the RepoGraph's shared_ptr while using them).
namespace graph {

// Names one node of one source: 1, 2, 3 ... in load order; 0 means none.
using PackageId = std::uint32_t;

// A reference to a node.
struct PackageLink {
  std::uint64_t SourceId = 0;
  PackageId Id = 0;

  // "<source id>-<package id>", e.g. "1-42".
  std::string Key() const;

  friend bool operator==(const PackageLink&, const PackageLink&) = default;
  friend auto operator<=>(const PackageLink&, const PackageLink&) = default;
};

// One archived file of a package as a record of the snapshot file lists it.
struct ArchivedPkgFile {
  std::int64_t Size = 0;
  std::int64_t MTime = 0;
  std::string_view Version = {};

  // The version reduced to digits and dots, for comparisons.
  std::string GetFilterVersion() const;

  friend bool operator==(const ArchivedPkgFile&, const ArchivedPkgFile&) = default;
};

// One package file (a node) of a source.
struct PackageMeta {
  std::uint64_t SourceId = 0;
  std::string_view Name = {};
  std::string_view Version = {};
  std::string_view Path = {};
  std::string_view SysReqs = {};
  std::string_view RDep = {};  // the file's own R requirement text
  std::string_view SHA256Hash = {};
  std::span<const RDependency> Depends = {};
  std::span<const RDependency> Imports = {};
  std::span<const RDependency> Suggests = {};
  std::span<const RDependency> LinkingTo = {};
  std::span<const RDependency> Enhances = {};
  std::string_view License = {};
  std::string_view NeedsCompilation = {};
  std::string_view OSType = {};
  std::string_view Priority = {};
  std::string_view Archs = {};
  std::string_view LicenseIsFOSS = {};
  std::string_view LicenseRestrictsUse = {};
  std::span<const std::string> LicenseTypes = {};  // the standardised licence
  std::uint8_t BiocRepoID = 0;                // 1 + position in the source's repository names; 0: none
  bool Empty = false;                         // the node of a record without files
  bool Deleted = false;                       // the record's deleted flag (empty nodes only)
  // The file's R requirement (its r_dep text, else the R entry of Depends); null: none.
  const description::Package* RDepVersion = nullptr;
  // On the primary node of a record: the ids of the record's other files, in
  // file order. Empty elsewhere.
  std::span<const PackageId> Alternates = {};
  PackageId PrimaryId = 0;  // on an alternate: its record's primary node; 0 on a primary
  std::uint64_t DbId = 0;   // 0 for nodes loaded from snapshot files
  std::string_view Summary = {};

  // The dependency list of a kind, as stored.
  std::span<const RDependency> Deps(DependencyField field) const;
};

// The alternatives of the licence (empty for no meta).
std::vector<std::string> GetLicenses(const PackageMeta* meta);
// The standardised licence (empty for no meta).
std::vector<std::string> GetLicenseTypes(const PackageMeta* meta);
// The database id (0 for no meta).
std::uint64_t GetDbId(const PackageMeta* meta);

// One entry of a package name's tree: from this snapshot on, until the next
// entry, the name resolves to this node.
struct SnapshotPackage {
  graph::Snapshot Snapshot = {};
  PackageId Id = 0;

  friend bool operator==(const SnapshotPackage&, const SnapshotPackage&) = default;
};

// One entry of a package name's archive tree: the archived files the record of
// that snapshot listed (possibly none).
struct ArchivedNode {
  graph::Snapshot Snapshot = {};
  std::span<const ArchivedPkgFile> Files = {};
};

// A name's tree and archive tree: entries in ascending snapshot order, one per snapshot.
using PackageTree = std::vector<SnapshotPackage>;
using ArchiveTree = std::vector<ArchivedNode>;

// The entry that counts at `at`: the newest one at or before it; null when every
// entry is newer.
template <class Entry>
const Entry* EntryAt(const std::vector<Entry>& tree, Snapshot at) {
  auto after = std::upper_bound(tree.begin(), tree.end(), at,
                                [](Snapshot s, const Entry& entry) { return s < entry.Snapshot; });
  return after == tree.begin() ? nullptr : &*std::prev(after);
}

// Why a package joined a walk's result through one dependency kind.
struct DepsConstraint {
  bool Include = false;
  std::string_view Operator = {};  // of the dependency entry that set it
  std::string_view Version = {};

  // Takes the other's values when this one is not included and the other is.
  void Merge(const DepsConstraint* other);

  friend bool operator==(const DepsConstraint&, const DepsConstraint&) = default;
};

// Why a package is in a walk's result.
struct DepsReason {
  DepsConstraint Self = {};     // a root of the walk
  DepsConstraint Missing = {};  // a dependency that resolved nowhere
  DepsConstraint Imports = {};
  DepsConstraint Suggests = {};
  DepsConstraint Depends = {};
  DepsConstraint LinkingTo = {};
  DepsConstraint Enhances = {};

  // Merges each constraint: the first edge recorded for a kind wins.
  void Merge(const DepsReason* other);
  // The constraint of the kind whose forward bit is `value`; empty for any other value.
  DepsConstraint ForReason(RequirementType value) const;
  // The forward bits of the included kinds, Imports, Suggests, Depends, LinkingTo, Enhances.
  std::vector<RequirementType> Reasons() const;

  // The constraint of a dependency kind.
  DepsConstraint& ForField(DependencyField field);
  const DepsConstraint& ForField(DependencyField field) const;

  friend bool operator==(const DepsReason&, const DepsReason&) = default;
};

// An entry of a walk's result: the node (no link for a dependency that resolved
// nowhere; its meta then holds only the name), and why it is there.
struct PackageLinkWithMeta {
  std::optional<PackageLink> Link = {};
  PackageMeta Meta = {};
  DepsReason Reason = {};

  // The key of the link; not defined without one.
  std::string Key() const { return Link ? Link->Key() : std::string(); }
};

}  // namespace graph
