#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace models {

// "checkpoints_v2.json": the checkpoints of the OpenVSX mirror. The manifest of
// a checkpoint is the file of its name with ".rsf" appended.
struct CheckpointIndex {
  std::string Latest;                    // "latest": the newest checkpoint; empty when none
  std::vector<std::string> Checkpoints;  // "checkpoints"
};

// Decodes the index: names are matched ignoring case, unknown members ignored.
core::Result<CheckpointIndex> DecodeCheckpointIndex(std::string_view json);

}  // namespace models
