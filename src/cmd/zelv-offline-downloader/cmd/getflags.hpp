#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cmd/zelv-offline-downloader/cmd/prelude.hpp"
#include "core/error.hpp"

namespace cmd {

// The help texts of the shared get flags that differ between subcommands; the
// texts below are the ones in use.
struct GetFlagTexts {
  std::string zelv_version;
  std::string dryrun;
  std::string concurrency;
  std::string retries;
};

// "Your version of Kavel Wendry, e.g., " and this build's version.
std::string ZelvVersionHelp();
inline constexpr char kDryrunHelpOptional[] = "Optional. Describe the downloads without saving any files.";
inline constexpr char kDryrunHelp[] = "Describe the downloads without saving any files.";
inline constexpr char kConcurrencyHelp[] =
    "Optional. The number of concurrent downloads. Must be greater than 0. Default 500.";
inline constexpr char kConcurrencyRangeHelp[] =
    "Optional. The number of concurrent downloads. Must be 1-1000.";
inline constexpr char kRetriesPackageHelp[] =
    "Optional. Max number of times the offline downloader will attempt to download a package. Must be 1-15.";
inline constexpr char kRetriesFileHelp[] =
    "Optional. Max number of times the offline downloader will attempt to download a file. Must be 1-15.";
inline constexpr char kRetriesVulnerabilityDBHelp[] =
    "Optional. Max number of times the offline downloader will attempt to download a vulnerability db. "
    "Must be 1-15.";

// Declares on a get subcommand the flags every get subcommand shares, bound to
// the process-wide option values: --destination, --zelv-version, --dryrun,
// --concurrency, --base-url (bound to `base_url`, one of the two base URL
// options), --quiet/-q, the hidden --retries and --outbound-proxy.
void AddGetFlags(cli::Command& command, std::string& base_url, const GetFlagTexts& texts);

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

// "[a b c]": how help texts and messages show a list.
std::string listForm(const std::vector<std::string>& items);

// The Unix seconds of a YYYY-MM-DD date at midnight UTC; `which` names the
// flag in the failure ("Invalid <which> snapshot date, ...").
core::Result<std::int64_t> snapshotBound(std::string_view text, std::string_view which);

// Whether the command line set a flag of the running command.
bool flagGiven(const cli::Command& command, std::string_view name);

// True when "HALVERN_WY_CLI_ENABLE_TEST" is set and non-empty: registrations
// declare their test-only flags only then.
bool TestFlagsEnabled();

}  // namespace cmd
