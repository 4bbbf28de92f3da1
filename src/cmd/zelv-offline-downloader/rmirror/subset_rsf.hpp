#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"
#include "context/context.hpp"
#include "core/error.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/types/records.hpp"
#include "timetext/timetext.hpp"
#include "util/hash.hpp"

// The subset snapshot file of a narrowed CRAN or Bioconductor run: the records
// of the kept packages, each history cut to the --since window, written beside
// a fresh checksum sidecar, so that the file describes exactly what the
// destination will hold.
namespace cmd {

// The snapshot file at `path` as the subset writer reads it: with its record
// index over "name"; Bioconductor records carry their repository.
core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newSubsetSourceReader(const std::string& path,
                                                                             bool with_repo);

// Writes the records of `names` (every package when none) of the snapshot file
// at `source` to `target`, through `target`.tmp moved into place, then the
// sidecar `target`.sha256.txt. Records are written in byte order of their
// names, Bioconductor ones (`with_repo`) with their repository. With a window,
// returns what the kept histories hold (see applySinceWindow); without one,
// nothing. On failure `target` is as it was.
core::Result<std::optional<RetainedVersions>> writeSubsetRSFWindow(
    const context::Context& ctx, const std::string& source, const std::string& target,
    const std::optional<std::set<std::string>>& names, bool with_repo, std::optional<timetext::Time> window);

// A package's snapshots after the window or the pruning, with the archived
// versions kept for a history that lists no file (absent otherwise).
struct WindowedHistory {
  std::vector<rsftypes::FullManifestSnapshot> Snapshots{};
  std::optional<std::set<std::string>> Retained{};
};

// The retention rule on one package's snapshots: every snapshot dated on or
// after `start` (and every one whose key is not a date); when none of those
// lists a file or an archived version, also the latest earlier one that does,
// and the latest earlier one of all when it is later still. Then
// pruneArchivedToWindow.
WindowedHistory applySinceWindow(const std::vector<rsftypes::FullManifestSnapshot>& snapshots,
                                 timetext::Time start);

// Keeps the archived versions that equal a kept file's version; when no
// snapshot lists a file, keeps at each snapshot only its newest archived
// version, and returns those versions.
WindowedHistory pruneArchivedToWindow(std::vector<rsftypes::FullManifestSnapshot> snapshots);

// The version text of the newest entry by dotted-version order (texts that do
// not parse order first; the first of equal ones wins); none for an empty list.
std::optional<std::string> newestArchivedVersion(
    const std::vector<rsftypes::CheckpointPackageArchived>& archived);

}  // namespace cmd
