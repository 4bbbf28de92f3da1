#include "cmd/zelv-offline-downloader/cmd/getflags.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/cmd/binaries.hpp"
#include "cmd/zelv-offline-downloader/cmd/catalogue.hpp"
#include "cmd/zelv-offline-downloader/cmd/options.hpp"
#include "cmd/zelv-offline-downloader/cmd/selection_keys.hpp"
#include "timetext/timetext.hpp"

namespace cmd {

std::string ZelvVersionHelp() {
  return fmt::format("Your version of Kavel Wendry, e.g., {}", buildinfo::kVersion);
}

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
  flags.Int("retries", &options.retries, 10, texts.retries).Hide();
  flags.String("outbound-proxy", &options.outbound_proxy, "",
               "Optional. URL to use for outbound HTTP(s) requests. Values may be either a complete URL or a "
               "host[:port], in which case the http scheme is assumed.");
}

bool TestFlagsEnabled() {
  const char* value = std::getenv("HALVERN_WY_CLI_ENABLE_TEST");
  return value != nullptr && *value != '\0';
}

void AddRMirrorFlags(cli::Command& command) {
  Options& options = GetOptions();
  cli::FlagSet& flags = command.flags();
  const auto catalogue = Catalogue();
  flags.StringList("distributions", &options.distributions, {},
                   "Required when using --include-binaries. The comma-separated list of distributions to download "
                   "binaries for. Valid distributions include: " +
                       listForm(binDistros(*catalogue)));
  flags.StringList("architectures", &options.architectures, {},
                   "Optional when using --include-binaries. The comma-separated list of architectures to download "
                   "binaries for. Valid architectures include: " +
                       listForm(catalogue->SupportedBinArch("", "")) +
                       ". By default, all architectures are downloaded for the applicable distributions.");
  flags.String("since", &options.since, "", kSinceHelp);
  flags.String("starting-snapshot", &options.starting_snapshot, "", kStartingSnapshotHelp);
  flags.Int("timeout", &options.download_time_limit, 0,
            "Download timeout in minutes, increase this value for slow internet connections.")
      .Hide();
  flags
      .String("cache-dir", &options.cache_dir, "",
              "Optional. Specify a custom cache directory to speed up subsequent command runs - this directory "
              "will not be cleaned up by this command.")
      .Deprecate("the destination directory will now be used to speed up subsequent runs.");
}

void AddTestOverrideFlags(cli::Command& command) {
  if (!TestFlagsEnabled()) return;
  Options& options = GetOptions();
  cli::FlagSet& flags = command.flags();
  flags.String("override-schema", &options.override_schema, "", "Optional. Override the schema version.");
  flags.String("override-major", &options.override_major, "", "Optional. Override the major version.");
  flags.String("override-sysreqs-schema", &options.override_sysreqs_schema, "",
               "Optional. Override the sysreqs rules schema version.");
}

std::vector<FlagCheck> RMirrorRequiredChecks() {
  const Options& options = GetOptions();
  return {FailWhen(options.destination.empty(), "Please specify the download destination using the --destination flag"),
          FailWhen(options.server_version.empty(), "Please specify the Kavel Wendry version using the --zelv-version flag"),
          FailWhen(options.concurrency < 1 || options.concurrency > 1000, kConcurrencyOutOfRange),
          FailWhen(options.retries < 1 || options.retries > 15, "The number of retries must be 1-15")};
}

std::vector<FlagCheck> RMirrorWindowChecks() {
  const Options& options = GetOptions();
  return {[&options]() -> core::Status {
            CORE_TRY(effectiveSinceWindow(options.since, reqspec::ParsedRequirements{}));
            return {};
          },
          FailWhen(!options.starting_snapshot.empty() && !options.file_in.empty(), kStartingWithFileIn)};
}

std::string listForm(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

core::Result<std::int64_t> snapshotBound(std::string_view text, std::string_view which) {
  auto date = timetext::Parse(timetext::Layout::kDate, text);
  if (!date) {
    return core::fail("Invalid {} snapshot date, must be of the form YYYY-MM-DD error: {}", which,
                      date.error());
  }
  return date->time.Seconds().time_since_epoch().count();
}

bool flagGiven(const cli::Command& command, std::string_view name) {
  const cli::Flag* flag = command.flags().Lookup(name);
  return flag != nullptr && flag->changed();
}

}  // namespace cmd
