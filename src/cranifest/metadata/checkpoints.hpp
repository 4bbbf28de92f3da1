#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "timetext/timetext.hpp"

// The small manifest documents the sync service publishes beside its snapshot
// files: the checkpoint index of a repository, and the Bioconductor
// configuration and version list.
namespace metadata {

// One checkpoint of a repository.
struct CheckpointIndexEntry {
  std::string Id{};  // the snapshot name of the checkpoint's files, e.g. 20240115
  timetext::ZonedTime Published{};
  std::int64_t Size = 0;
  timetext::ZonedTime From{};
  timetext::ZonedTime To{};

  friend bool operator==(const CheckpointIndexEntry&, const CheckpointIndexEntry&) = default;
};

// "checkpoints.json" of a CRAN, Bioconductor or PyPI manifest.
struct CheckpointIndex {
  std::string License{};
  std::uint16_t Version = 0;
  std::uint16_t Revision = 0;
  std::vector<CheckpointIndexEntry> Checkpoints{};  // in document order, the newest last

  // Reads the document's members, matched ignoring case; absent or null members
  // leave their fields, unknown ones are ignored. Times must be RFC 3339 texts,
  // the version and revision numbers from 0 to 65535. A failure leaves the index
  // as it was.
  core::Status UnmarshalJSON(const nlohmann::json& value);

  // The newest checkpoint, the last entry; nothing when the list is empty.
  const CheckpointIndexEntry* Newest() const;
};

// "no checkpoints found": the index lists no checkpoint.
const core::Error& ErrNoCheckpoints();

// The index in the file at `path`. A document that does not decode fails with
// "unable to decode <path>: <cause>"; a file that cannot be read with the read
// error, which names it too.
core::Result<CheckpointIndex> ReadCheckpointIndex(const std::filesystem::path& path);

// The newest checkpoint of the index at `path`; an index without one fails
// with ErrNoCheckpoints, as "no checkpoints found in <path>".
core::Result<CheckpointIndexEntry> ReadNewestCheckpoint(const std::filesystem::path& path);

}  // namespace metadata
