/*
 * Declares the flags every get subcommand shares and provides small helpers the commands use
 * around them. Each flag writes straight into the process-wide option values from GetOptions, so
 * whatever the command line sets is later read by the prelude and the download engine without
 * being passed along. The other helpers format lists for messages, turn a snapshot date into Unix
 * seconds, tell whether a flag was set on the command line and gate the test-only flags on the
 * environment.
 */
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "timetext/timetext.hpp"

namespace cmd {

std::string ZelvVersionHelp() {
  return fmt::format("Your version of Kavel Wendry, e.g., {}", buildinfo::kVersion);
}

// The base URL is bound to a string the caller passes in, not to a fixed member, so each command
// picks which of the two base URL options this flag fills.
void AddGetFlags(cli::Command& command, std::string& base_url, const GetFlagTexts& texts) {
  Options& options = GetOptions();
  cli::FlagSet& flags = command.flags();
  flags.String("destination", &options.destination, "", "The destination to download files.");
  flags.String("zelv-version", &options.server_version, "", texts.zelv_version);
  flags.Bool("dryrun", &options.dry_run, false, texts.dryrun);
  flags.Int("concurrency", &options.concurrency, 500, texts.concurrency);
  flags.String("base-url", &base_url, std::string(buildinfo::kDefaultBaseURL),
               "Optional. The base URL to locate files.");
  flags.Bool("quiet", &options.quiet, false, "Optional. Run this command with minimal output.").Short('q');
  // Hidden from help, but still parsed and bound like the others.
  flags.Int("retries", &options.retries, 10, texts.retries).Hide();
  flags.String("outbound-proxy", &options.outbound_proxy, "",
               "Optional. URL to use for outbound HTTP(s) requests. Values may be either a complete URL or a "
               "host[:port], in which case the http scheme is assumed.");
}

bool TestFlagsEnabled() {
  const char* value = std::getenv("HALVERN_WY_CLI_ENABLE_TEST");
  // An exported but empty variable counts as unset.
  return value != nullptr && *value != '\0';
}

std::string listForm(const std::vector<std::string>& items) {
  // For example {"a", "b"} gives "[a b]", and an empty list gives "[]".
  return fmt::format("[{}]", fmt::join(items, " "));
}

core::Result<std::int64_t> snapshotBound(std::string_view text, std::string_view which) {
  auto date = timetext::Parse(timetext::Layout::kDate, text);
  if (!date) {
    return core::fail("Invalid {} snapshot date, must be of the form YYYY-MM-DD error: {}", which,
                      date.error());
  }
  // Midnight of the day after the epoch gives 86400.
  return date->time.Seconds().time_since_epoch().count();
}

bool flagGiven(const cli::Command& command, std::string_view name) {
  const cli::Flag* flag = command.flags().Lookup(name);
  // A name the command never declared gives null and counts as not given rather than as an error.
  return flag != nullptr && flag->changed();
}

}  // namespace cmd
