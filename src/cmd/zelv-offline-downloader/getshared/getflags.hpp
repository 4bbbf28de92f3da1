#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"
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
