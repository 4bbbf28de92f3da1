/*
 * Declares the flags that get cran and get bioconductor share, binding each to a field of the
 * Options from GetOptions(), and builds the checks run on those fields. FailWhen's conditions are
 * evaluated while the check list is built. The required checks therefore see only values already
 * parsed, and RMirrorRequiredChecks must be called after flag parsing. The window check instead
 * captures a reference to Options and reads it when it runs.
 */
#include "cmd/zelv-offline-downloader/rmirror/mirror_flags.hpp"

#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/rmirror/binaries.hpp"
#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"
#include "cmd/zelv-offline-downloader/rmirror/selection_keys.hpp"

namespace cmd {

// The catalogue is read once here, and its distributions and architectures are built into the help
// text when the flags are declared.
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
  // Hidden from help; 0 is the default stored when the flag is absent.
  flags.Int("timeout", &options.download_time_limit, 0,
            "Download timeout in minutes, increase this value for slow internet connections.")
      .Hide();
  // Still parsed into cache_dir, but use of it brings the deprecation message.
  flags
      .String("cache-dir", &options.cache_dir, "",
              "Optional. Specify a custom cache directory to speed up subsequent command runs - this directory "
              "will not be cleaned up by this command.")
      .Deprecate("the destination directory will now be used to speed up subsequent runs.");
}

void AddTestOverrideFlags(cli::Command& command) {
  // When test flags are disabled these three are never declared, so passing them is an
  // unknown-flag error.
  if (!TestFlagsEnabled()) return;
  Options& options = GetOptions();
  cli::FlagSet& flags = command.flags();
  flags.String("override-schema", &options.override_schema, "", "Optional. Override the schema version.");
  flags.String("override-major", &options.override_major, "", "Optional. Override the major version.");
  flags.String("override-sysreqs-schema", &options.override_sysreqs_schema, "",
               "Optional. Override the sysreqs rules schema version.");
}

// Concurrency must be 1 to 1000 and retries 1 to 15; the checks are kept in this order.
std::vector<FlagCheck> RMirrorRequiredChecks() {
  const Options& options = GetOptions();
  return {FailWhen(options.destination.empty(), "Please specify the download destination using the --destination flag"),
          FailWhen(options.server_version.empty(), "Please specify the Kavel Wendry version using the --zelv-version flag"),
          FailWhen(options.concurrency < 1 || options.concurrency > 1000, kConcurrencyOutOfRange),
          FailWhen(options.retries < 1 || options.retries > 15, "The number of retries must be 1-15")};
}

std::vector<FlagCheck> RMirrorWindowChecks() {
  const Options& options = GetOptions();
  // Validates --since alone against empty parsed requirements, so a --since directive in a
  // --file-in file plays no part in this check.
  return {[&options]() -> core::Status {
            CORE_TRY(effectiveSinceWindow(options.since, reqspec::ParsedRequirements{}));
            return {};
          },
          FailWhen(!options.starting_snapshot.empty() && !options.file_in.empty(), kStartingWithFileIn)};
}

}  // namespace cmd
