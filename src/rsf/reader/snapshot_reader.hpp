#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "rsf/reader/name_cache.hpp"
#include "rsf/record_index.hpp"
#include "rsf/snapshot_name.hpp"
#include "rsf/types/reader_type.hpp"

// The typed snapshot readers' common ground: how a reader is set up, what it
// learns when it starts a record, and the interface through which the walkers,
// lookups and listings use it.
namespace rsf {

// How a reader is set up (Init). The caller maps the file, reads its header with
// `reader` from the file's start (ReadIndex), and, for lookups by name, builds
// the record index (BuildIndex).
struct SnapshotReaderSettings {
  rsfformat::MappedFile file = {};       // the reader owns it from Init on
  std::optional<RecordIndex> Index = {};  // record key to offset; none when only walking the file
  std::string sha256 = {};                // the file's digest as the caller knows it; never checked
  std::string snapshot = {};              // the checkpoint the reader is bound to, for the publish delay
  rsfformat::Reader reader = {};          // holds the file's index, positioned after the header
  std::shared_ptr<SnapshotNameCache> cache = {};  // shared snapshot-name lists; may be absent
  std::string pin = {};                           // the newest snapshot key a walk may use; empty: none
  std::chrono::nanoseconds delay{0};  // publish delay: snapshots newer than `snapshot` - delay are not used
  bool hasRepo = false;               // records carry a repository (Bioconductor files)
  std::string variant = {};           // Bioconductor version given to every record
};

// What a reader learned when it started a record. The texts are views into the
// reader's file.
struct RecordInfo {
  std::int64_t Size = 0;           // the record size as read, its own four bytes included
  std::int64_t SnapshotCount = 0;  // elements of the snapshots array
  std::string_view Name;
  std::string_view Repo;  // empty unless the reader's records carry one
};

// One listed snapshot with the records that changed in it.
struct Snapshot {
  SnapshotName Name;
  std::int64_t Adds = 0;     // records whose oldest present element is at this snapshot
  std::int64_t Updates = 0;  // records with a present element here that is not their oldest present one
  std::int64_t Deletes = 0;  // records whose present element is followed (newer) by a deleted one here

  bool operator==(const Snapshot&) const = default;
};

// One package change at a snapshot.
struct SnapshotPackage {
  std::string Name;
  std::string Version;
  std::string Action;  // "add", "update" or "delete"

  bool operator==(const SnapshotPackage&) const = default;
};

// The snapshots in which one version of a package was current: the first run of
// them, newest first, and the snapshot just newer than that run (empty when the
// run starts at the newest snapshot a walk may use).
struct VersionSnapshots {
  std::string Following;
  std::vector<std::string> Snapshots;

  bool operator==(const VersionSnapshots&) const = default;
};

// A reader of one snapshot file. One task at a time walks it: streams, lookups
// and listings share its file position.
class SnapshotReader {
 public:
  virtual ~SnapshotReader() = default;

  // Sets the reader up. Fails only on a publish delay that cannot be honoured: a
  // negative one, or one without the date of the snapshot the reader is bound to.
  virtual core::Status Init(SnapshotReaderSettings settings) = 0;
  // Ends every stream of the reader, once; the file itself is released when the
  // reader is destroyed, so what was read from it stays readable until then.
  virtual core::Status Close() = 0;
  // Raised by Close.
  virtual std::stop_token Done() = 0;

  virtual rsfformat::ByteSource& Buffer() = 0;
  virtual rsfformat::Reader& Reader() = 0;
  virtual const RecordIndex* Index() const = 0;
  virtual std::int64_t PackagesCount() const = 0;  // records in the record index
  virtual const std::string& Sha256() const = 0;
  virtual const std::string& Snapshot() const = 0;
  virtual const std::string& Pin() const = 0;
  virtual std::chrono::nanoseconds Delay() const = 0;
  virtual bool Descending() const = 0;  // snapshots stand newest first
  virtual rsftypes::ReaderType ReaderType() const = 0;
  virtual std::int64_t SnapshotNameLen() const = 0;  // the width of a snapshot key

  // Starts the record at the reader's position: reads its size, name and the
  // head of its snapshots array, leaving `fields` at the array's key block. Only
  // at the end of the file, with no byte left, fails with rsfformat::EndOfFile();
  // from then on every read stays within the record, and whatever is cut short
  // is damage of the record, naming the file and its offset
  // (rsfformat::Reader::StartRecord).
  virtual core::Result<RecordInfo> RecordStart(rsfformat::Reader& fields) = 0;
  // Moves to the record at `offset`; `path` becomes the current field path.
  virtual core::Status Seek(rsfformat::Reader& fields, std::int64_t offset, rsfformat::Path path) = 0;

  // The newest snapshot a walk may use at which the package had the file with
  // this SHA-256 (as published) and path; empty when none.
  virtual core::Result<std::string> SnapshotForPackage(std::string_view name, std::string_view sha256,
                                                       std::string_view path) = 0;
  virtual core::Result<VersionSnapshots> SnapshotsForPackageVersion(std::string_view name,
                                                                    std::string_view version) = 0;

  // Every snapshot of the file, newest first. The list is shared with the cache.
  virtual core::Result<std::shared_ptr<const std::vector<SnapshotName>>> SnapshotNames() = 0;
  // Every snapshot with its change counts, newest first.
  virtual core::Result<std::vector<rsf::Snapshot>> Snapshots() = 0;
  // The package changes recorded at exactly this snapshot key.
  virtual core::Result<std::vector<SnapshotPackage>> SnapshotPackages(std::string_view snapshot) = 0;
};

}  // namespace rsf
