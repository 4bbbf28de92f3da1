#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "rsf/types/records.hpp"

namespace cmd {

// The package records of a CRAN or Bioconductor snapshot file in file order,
// each with the keys of its non-deleted snapshots in the record's order (only
// `Snapshot` of each is filled) and, with `with_repo`, its repository. With a
// non-empty `names` only the records of those names. Streams the file; file
// lists and archived versions are skipped unread.
core::Result<std::vector<rsftypes::FullPackageRecordWithRepo>> fullCRANManifestSnapshots(
    const std::string& path, bool with_repo, const std::set<std::string>& names = {});

}  // namespace cmd
