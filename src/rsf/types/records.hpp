#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "repository-snapshot-format/kind.hpp"
#include "rsf/types/snippet.hpp"

// The record kinds of CRAN, Bioconductor and PyPI snapshot files: one record per
// package with one element per checkpoint, newest first, keyed by the
// checkpoint's snapshot key. Fields stand in files in the declared order.
namespace rsftypes {

// One archived version of a package at a checkpoint.
struct CheckpointPackageArchived {
  std::string Version;
  std::int64_t Size = 0;   // bytes
  std::int64_t MTime = 0;  // modification time as a number

  // JSON {"v", "s", "m"}.
  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const nlohmann::json& value);

  static constexpr auto RsfFields() {
    using A = CheckpointPackageArchived;
    return std::tuple{rsfformat::Field("version", &A::Version), rsfformat::Field("size", &A::Size),
                      rsfformat::Field("mtime", &A::MTime)};
  }
  bool operator==(const CheckpointPackageArchived&) const = default;
};

// A package's state at one checkpoint of a CRAN or Bioconductor file.
struct FullManifestSnapshot {
  std::string Name;      // in memory only
  std::string Snapshot;  // eight digits, year month day; the element's key
  bool Deleted = false;  // removed at this checkpoint
  std::vector<CheckpointPackageSnippet> Files;
  std::vector<CheckpointPackageArchived> Archived;

  // JSON {"s", "d", "f", "a"}: the name is not written; "d" is left out when
  // false, "f" and "a" when empty.
  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const nlohmann::json& value);

  static constexpr auto RsfFields() {
    using S = FullManifestSnapshot;
    return std::tuple{rsfformat::Field("snapshot", &S::Snapshot).KeyOnly().Fixed(8),
                      rsfformat::Field("deleted", &S::Deleted), rsfformat::Field("files", &S::Files),
                      rsfformat::Field("archived", &S::Archived)};
  }
  bool operator==(const FullManifestSnapshot&) const = default;
};

// A record of a CRAN file.
struct FullPackageRecord {
  std::string Name;
  std::vector<FullManifestSnapshot> Snapshots;

  static constexpr auto RsfFields() {
    using R = FullPackageRecord;
    return std::tuple{rsfformat::Field("name", &R::Name),
                      rsfformat::Field("snapshots", &R::Snapshots).KeyedBy("snapshot")};
  }
  bool operator==(const FullPackageRecord&) const = default;
};

// A record of a Bioconductor file: a CRAN record with its Bioconductor repository.
struct FullPackageRecordWithRepo {
  std::string Name;
  std::string Repo;  // "bioc", ...
  std::vector<FullManifestSnapshot> Snapshots;

  static constexpr auto RsfFields() {
    using R = FullPackageRecordWithRepo;
    return std::tuple{rsfformat::Field("name", &R::Name), rsfformat::Field("repo", &R::Repo),
                      rsfformat::Field("snapshots", &R::Snapshots).KeyedBy("snapshot")};
  }
  bool operator==(const FullPackageRecordWithRepo&) const = default;
};

// A project's state at one checkpoint of a PyPI file.
struct FullManifestSnapshotPyPI {
  std::string CanonicalName;  // in memory only
  std::string ProjectName;    // in memory only
  bool Deleted = false;
  std::string Snapshot;  // ten digits of Unix seconds; the element's key
  std::string Version;
  std::string ReleaseDate;  // two bytes carried as they are; 0xFF 0xFF: none
  std::string Summary;

  // Files of older layouts lack reldate or hold it after summary.
  static constexpr auto RsfFields() {
    using S = FullManifestSnapshotPyPI;
    return std::tuple{rsfformat::Field("deleted", &S::Deleted),
                      rsfformat::Field("snapshot", &S::Snapshot).KeyOnly().Fixed(10),
                      rsfformat::Field("version", &S::Version),
                      rsfformat::Field("reldate", &S::ReleaseDate).Fixed(2).Optional(),
                      rsfformat::Field("summary", &S::Summary)};
  }
  bool operator==(const FullManifestSnapshotPyPI&) const = default;
};

// A record of a PyPI file. The seven blobs belong to the Python dependency
// resolution and are carried as they are; a file may lack any of them.
struct FullPackageRecordPyPI {
  std::string CanonicalName;  // the record key
  std::string ProjectName;
  std::vector<FullManifestSnapshotPyPI> Snapshots;
  std::string Deps;
  std::string Depsdict;
  std::string License;
  std::string Licensedict;
  std::string Tagsdict;
  std::string Reldates;
  std::string Uploadspan;

  static constexpr auto RsfFields() {
    using R = FullPackageRecordPyPI;
    return std::tuple{rsfformat::Field("cname", &R::CanonicalName),
                      rsfformat::Field("pname", &R::ProjectName),
                      rsfformat::Field("snapshots", &R::Snapshots).KeyedBy("snapshot"),
                      rsfformat::Field("deps", &R::Deps).Optional(),
                      rsfformat::Field("depsdict", &R::Depsdict).Optional(),
                      rsfformat::Field("license", &R::License).Optional(),
                      rsfformat::Field("licensedict", &R::Licensedict).Optional(),
                      rsfformat::Field("tagsdict", &R::Tagsdict).Optional(),
                      rsfformat::Field("reldates", &R::Reldates).Optional(),
                      rsfformat::Field("uploadspan", &R::Uploadspan).Optional()};
  }
  bool operator==(const FullPackageRecordPyPI&) const = default;
};

// Gives every element without a release date the two bytes 0xFF 0xFF, which fill
// the fixed two-byte reldate field; other values stay as they are.
void NormalizeReldates(std::vector<FullPackageRecordPyPI>& records);

}  // namespace rsftypes
