#pragma once

#include <vector>

#include "cli/command.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"

namespace cmd {

// The flags and checks that get cran and get bioconductor share.
inline constexpr char kSinceHelp[] =
    "Optional. Retain only the package versions that were current on or after this date (YYYY-MM-DD). Pass the "
    "same date on every run: it is the mirror's retention start, not a per-run choice. A package with no "
    "release on or after the date keeps its most recent earlier version, so nothing is dropped entirely. "
    "Overrides a --since directive in the --file-in file. Distinct from --starting-snapshot, which bounds what "
    "a run fetches rather than what the mirror keeps.";
inline constexpr char kStartingSnapshotHelp[] =
    "Optional. The starting snapshot date for the downloads. Expected format: YYYY-MM-DD. Bounds what this run "
    "fetches, not what the mirror keeps: it assumes the destination already holds everything older. Cannot be "
    "combined with --file-in.";
inline constexpr char kStartingWithFileIn[] =
    "The --starting-snapshot flag cannot be combined with --file-in. Because --file-in selects packages by "
    "name, adding a package (or an updated package gaining a new dependency) would leave that package "
    "advertised but not downloadable. Run without --starting-snapshot; a --file-in download is small enough "
    "that a full run is inexpensive.";

// Declares the flags that get cran and get bioconductor share beside
// AddGetFlags: --distributions and --architectures (their valid values from
// the catalogue), --since, --starting-snapshot, the hidden --timeout and the
// deprecated --cache-dir.
void AddRMirrorFlags(cli::Command& command);

// The test-only overrides of get cran and get bioconductor (--override-schema,
// --override-major, --override-sysreqs-schema), declared only when
// TestFlagsEnabled().
void AddTestOverrideFlags(cli::Command& command);

// The first checks of get cran and get bioconductor, in order: destination,
// server version, concurrency and retries given and in range.
std::vector<FlagCheck> RMirrorRequiredChecks();

// The checks of the --since window and of --starting-snapshot beside --file-in.
std::vector<FlagCheck> RMirrorWindowChecks();

}  // namespace cmd
