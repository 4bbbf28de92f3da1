#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rsf/types/records.hpp"
#include "testsupport/fakesync/cran_tree.hpp"

// The files of one R package that CRAN and Bioconductor trees publish alike:
// its snapshot-file record and its snapshot details.
namespace fakesync {

// The package's elements at the snapshots (oldest first), newest first.
std::vector<rsftypes::FullManifestSnapshot> SnapshotElements(const CRANPackage& package,
                                                             const std::vector<std::string>& snapshots);

// The snapshot-details document of the package at `snapshot`; none where the
// package is absent or removed there.
std::optional<std::string> SnapshotDetails(const CRANPackage& package, std::string_view snapshot);

}  // namespace fakesync
