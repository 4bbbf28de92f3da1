#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "rsf/reader/snapshot_reader.hpp"

namespace rsf {

// The settings of a reader of the file at `path`: the file mapped and its
// header read and, when `index_key` names a top-level string field ("name" in
// CRAN and Bioconductor files, "cname" in PyPI files), the record index over it.
// An empty file is a file without records. The other settings stay at their
// defaults for the caller to fill in. The errors about the file's bytes name
// it as `naming` says.
core::Result<SnapshotReaderSettings> OpenSnapshotFile(
    const std::filesystem::path& path, std::string_view index_key = {},
    rsfformat::Naming naming = rsfformat::Naming::kByReader);

}  // namespace rsf
