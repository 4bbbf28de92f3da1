#pragma once

#include <functional>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "core/error.hpp"
#include "rsf/types/details.hpp"
#include "rsf/types/records.hpp"
#include "timetext/timetext.hpp"

// The snapshot-details files of a CRAN or Bioconductor run: read, pruned to the
// --since window, rewritten, and turned into the package sources to fetch.
namespace cmd {

// One snapshot-details file of a run: the package it describes and where it
// comes from and goes.
struct Artifact {
  std::string Name;      // the package name
  std::string FileName;  // "<name>_<snapshot>.json", or with "_<hex of name>" on a case collision
  std::string Dir;       // local directory
  std::string URL;
};

// The snapshot-details files of the records' non-deleted snapshots: "<name>_<date>.json"
// in `data_dir`, fetched from `data_url`/"<name>_<date>.json". When two names differ
// only in letter case, both store theirs as "<name>_<date>_<hex of name>.json" so
// neither overwrites the other on a case-insensitive file system. Dates outside
// the starting and ending bounds (Unix seconds) are left out; a date that does
// not read as YYYYMMDD is kept. A name or date that could steer a path fails,
// quoting it, with `source` (the snapshot file) named.
core::Result<std::vector<Artifact>> snapshotDetailsArtifacts(
    const std::vector<rsftypes::FullPackageRecordWithRepo>& records, const std::string& data_dir,
    const std::string& data_url, std::optional<std::int64_t> starting, std::optional<std::int64_t> ending,
    std::string_view source);

// Where the snapshot-details files of one record go and come from.
struct DetailsLocation {
  std::string Dir;
  std::string URL;
};
using DetailsLocator =
    std::function<core::Result<DetailsLocation>(const rsftypes::FullPackageRecordWithRepo& record)>;

// As above, each record's files in the place `locate` gives (a Bioconductor
// record's depends on its repository); the case collisions are those of all
// the records.
core::Result<std::vector<Artifact>> snapshotDetailsArtifacts(
    const std::vector<rsftypes::FullPackageRecordWithRepo>& records, const DetailsLocator& locate,
    std::optional<std::int64_t> starting, std::optional<std::int64_t> ending, std::string_view source);

// The estimated size of a list of package sources.
struct DownloadSize {
  std::int64_t Bytes = 0;  // sum of the known sizes
  int Unsized = 0;         // files whose size is unknown

  // "12.3 MB", or "12.3 MB plus 2 file(s) of unpublished size".
  std::string String() const;
};

// A byte count in binary units: "%d B" up to 1024, else one decimal of KB, MB,
// GB, TB, PB or EB, the unit being the largest power of 1024 that it exceeds.
std::string binaryUnits(std::uint64_t bytes);

// A snapshot-details file as read. A "Current" list absent or null in the file
// stays null when the file is rewritten (only "Archived" is ever pruned).
struct SnapshotDetails {
  rsftypes::CheckpointSnapshotDetails Doc;
  bool CurrentNull = false;
};

// Reads one snapshot-details file; a file that does not decode fails with
// "unable to read <path>: <cause>".
core::Result<SnapshotDetails> readSnapshotDetails(const std::string& path);

// One package source a snapshot-details file lists: its SHA-256 as given, its
// estimated size (the rewritten size when positive, else the original) and the
// size of the file its SHA-256 names (the original; 0 when not given).
struct PackageSource {
  std::string Sha256Sum;
  std::int64_t Size = 0;
  std::int64_t SizeOriginal = 0;
  bool operator==(const PackageSource&) const = default;
};

// The sources of `details`: those of "Current", then those of "Archived".
std::vector<PackageSource> packageSources(const rsftypes::CheckpointSnapshotDetails& details);

// packageSources of the file read by readSnapshotDetails, with its failures,
// without building the document where the file is plain.
core::Result<std::vector<PackageSource>> readPackageSources(const std::string& path);

// Replaces the file at `path` with the compact JSON of `details` (mode 0640);
// a failure is printed ("Failed to save json: ...") and returned.
core::Status rewritePrunedSnapshotJSON(const Say& say, const std::string& path,
                                       const SnapshotDetails& details);

// Keeps the archived entries whose DESCRIPTION version is in `versions`, and
// those whose DESCRIPTION has no readable version. Returns the kept entries and
// how many were removed.
std::pair<std::vector<rsftypes::CheckpointPackageDetails>, int> retainArchivedByVersion(
    const std::vector<rsftypes::CheckpointPackageDetails>& archived, const std::set<std::string>& versions);

// Whether a text is a SHA-256 as the snapshot details give one: 64
// hexadecimal digits, and so a safe file name.
bool isSha256(std::string_view text);

// What a subset snapshot file keeps under the --since window, by package name;
// the snapshot details are pruned to it.
struct RetainedVersions {
  // The SHA-256 of every file that a kept snapshot lists. A run that skips the
  // older details files (--starting-snapshot) reads only some of the kept
  // snapshots' current files, so the subset names them all.
  std::map<std::string, std::set<std::string>> FileDigests{};
  // For a package whose kept snapshots list no file at all: the versions its
  // archived entries keep.
  std::map<std::string, std::set<std::string>> ArchivedVersions{};

  friend bool operator==(const RetainedVersions&, const RetainedVersions&) = default;
};

// The package sources that the details files of `items` name: each SHA-256
// text with the size of its file (-1 when no listing gives one or listings
// disagree), and their estimated size. With a window, archived entries outside
// it are removed from the files first: those not among the package's current
// digests (the retained file digests and the current files of its details
// files), or, for a package with none, those not among its retained archived
// versions. Files that cannot be read or rewritten cost their sources and print
// a line; the collection goes on. A digest that is not 64 hexadecimal digits
// would name a file anywhere, so it fails the collection, quoted.
core::Result<std::pair<std::map<std::string, std::int64_t>, DownloadSize>> collectPackageShas(
    const Say& say, const std::vector<Artifact>& items, std::optional<timetext::Time> window,
    const RetainedVersions& retained);

// Whether a failed batch failed only because files were not found: true for
// no error, for a joined error whose members all answer true, and for an error
// that is or wraps the engine's not-found failure.
bool onlyMissingFiles(const core::Status& failure);
bool onlyMissingFiles(const core::Error& failure);

}  // namespace cmd
