#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "jsonenc/jsonenc.hpp"

namespace rsftypes {

// Details of one package file in a snapshot-details document.
struct CheckpointPackageDetails {
  std::string Sha256Sum;
  std::string Sha256SumRewritten;
  std::int64_t SizeOriginal = 0;   // bytes
  std::int64_t SizeRewritten = 0;  // bytes
  std::string RawDescription;      // the package's whole DESCRIPTION file
  std::string ReadmeType;
  std::string Readme;

  // The sanitised Version of RawDescription; empty (and an ERROR record logged)
  // when the description cannot be read.
  std::string GetFilterVersion() const;

  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const nlohmann::json& value);

  bool operator==(const CheckpointPackageDetails&) const = default;
};

// The snapshot-details document of one package at one snapshot: the file
// "<name>_<snapshot>.json".
struct CheckpointSnapshotDetails {
  std::string Name;
  std::vector<CheckpointPackageDetails> Current;   // the files current at that snapshot
  std::vector<CheckpointPackageDetails> Archived;  // the archived versions

  // {"name":...,"Current":[...],"Archived":[...]}
  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const nlohmann::json& value);

  bool operator==(const CheckpointSnapshotDetails&) const = default;
};

// Reads a snapshot-details document.
core::Result<CheckpointSnapshotDetails> ParseSnapshotDetails(std::string_view json);

// The one DESCRIPTION field read when only the version of a package is wanted.
struct DescriptionVersion {
  std::string Version;

  // Reads the first paragraph of a DESCRIPTION text; fails as the DCF reader does.
  core::Status UnmarshalDCF(std::string_view text);
};

}  // namespace rsftypes
