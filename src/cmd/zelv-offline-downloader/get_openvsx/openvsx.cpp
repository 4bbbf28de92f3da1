/*
 * Registers and runs the subcommand that mirrors OpenVSX extension packages, assets and signatures
 * under <destination>/openvsx/v1. RunGetPrelude checks the flags first. GetOpenVSX::Run then
 * fetches the checkpoint index, and the manifest it names, into a staging directory. It narrows
 * the manifest to the extensions listed in --file-in, plus their dependencies, and to the
 * --target-platforms builds, rewriting the staged manifest when anything was narrowed. Packages,
 * assets and vulnerability data are downloaded next, and the staged files are committed only if
 * all of those steps return without error. Progress lines go through QuietableOutput so that
 * --quiet can drop them.
 */
#include "cmd/zelv-offline-downloader/get_openvsx/openvsx.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/get_openvsx/openvsx_manifest.hpp"
#include "cmd/zelv-offline-downloader/get_vulns/vulns.hpp"
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/getshared/staging.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "openvsx/models/checkpoint_index.hpp"
#include "util/escape.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using models::ExtensionSummary;

// Usage examples shown in the subcommand's help, passed as .example when the command is
// registered.
constexpr char kExample[] =
    "  # Download specific extensions listed in a file\n"
    "  zelv-offline-downloader get openvsx --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination] --file-in=[/path/to/extensions.txt]\n"
    "\n"
    "  # Download all extensions\n"
    "  zelv-offline-downloader get openvsx --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination]\n"
    "\n"
    "  # Download all extensions for specific platforms only\n"
    "  zelv-offline-downloader get openvsx --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination] --target-platforms=linux-x64,linux-arm64,win32-x64\n"
    "\n"
    "  # Preview downloads without saving files\n"
    "  zelv-offline-downloader get openvsx --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination] --file-in=[/path/to/extensions.txt] --dryrun\n";

constexpr char kFileInHelp[] =
    "Optional. The path to a file listing extension IDs, one per line (namespace.name). "
    "Lines starting with # are comments. Blank lines are ignored. Dependencies are resolved automatically. "
    "If omitted, all extensions are downloaded.";
constexpr char kTargetPlatformsHelp[] =
    "Optional. Comma-separated platform filter (e.g., linux-x64,linux-arm64,darwin-arm64,win32-x64). The "
    "'universal' platform is always included automatically.";

// Used both as the object name below openvsx/v1 and as the file name written into the staging
// directory, and it is one of the names Run commits.
constexpr char kIndexName[] = "checkpoints_v2.json";

// The command's lines that --quiet suppresses.
class QuietableOutput final : public getter::Command {
 public:
  QuietableOutput(getter::Command& output, bool quiet) : output_(output), quiet_(quiet) {}
  // With quiet set, every line is dropped; only a reference is held, so the wrapped command must
  // outlive this object.
  void Println(std::string_view text) override {
    if (!quiet_) {
      output_.Println(text);
    }
  }

 private:
  getter::Command& output_;
  bool quiet_;
};

using PlatformSet = std::set<std::string, std::less<>>;

// The platforms --target-platforms keeps, "universal" always among them; none
// for an empty flag, which keeps every build.
std::optional<PlatformSet> platformFilter(std::string_view flag) {
  // An empty flag means no filter, and Run then keeps every build.
  if (flag.empty()) {
    return std::nullopt;
  }
  // The set starts with the universal platform, so even a flag made only of commas or blanks
  // yields a filter that drops every non-universal build.
  PlatformSet platforms{kUniversal};
  // The loop runs once per comma plus once more; after a trailing comma, start equals size, the
  // slice is empty and skipped, and start moves past size to end the loop. For example "linux-x64,
  // ,win32-x64" gives linux-x64 and win32-x64 besides universal.
  for (std::size_t start = 0; start <= flag.size();) {
    const std::size_t end = std::min(flag.find(',', start), flag.size());
    if (const std::string_view name = core::trim_space(flag.substr(start, end - start)); !name.empty()) {
      platforms.emplace(name);
    }
    start = end + 1;
  }
  return platforms;
}

// The sum of the sizes of every build, held at the limits of the type.
std::int64_t totalSize(const std::vector<ExtensionSummary>& extensions) {
  std::int64_t total = 0;
  for (const ExtensionSummary& extension : extensions) {
    for (const models::ExtensionVersion& version : extension.Versions) {
      for (const models::PlatformBuild& build : version.Platforms) {
        // On overflow the sum saturates toward the addend's sign, so adding a positive size to a
        // total near the maximum leaves INT64_MAX instead of wrapping.
        if (__builtin_add_overflow(total, build.Size, &total)) {
          total = build.Size > 0 ? std::numeric_limits<std::int64_t>::max()
                                 : std::numeric_limits<std::int64_t>::min();
        }
      }
    }
  }
  return total;
}

// "<what> downloads complete", with " with some errors: " and the failures
// when there were some.
void reportBatch(getter::Command& say, std::string_view what,
                 const core::Result<getter::BatchOutcome>& outcome) {
  // Failures gives an error result when the batch had failures, and its message is the list that
  // gets printed.
  if (auto failures = getter::Failures(outcome); !failures) {
    say.Println(fmt::format("{} downloads complete with some errors: {}", what, failures.error()));
  } else {
    say.Println(fmt::format("{} downloads complete", what));
  }
}

// The run after the flag checks, the prelude and the shared directories.
class GetOpenVSX {
 public:
  // Members initialise in declaration order, so options_ is bound before say_ reads options_.quiet
  // and before root_ is built from options_.destination.
  GetOpenVSX(getter::Command& output, std::string distros_schema)
      : options_(GetOptions()),
        output_(output),
        say_(output, options_.quiet),
        distros_schema_(std::move(distros_schema)),
        root_(fs::path(options_.destination) / "openvsx" / "v1") {}

  core::Status Run() {
    const std::optional<PlatformSet> platforms = platformFilter(options_.target_platforms);
    // Creates the output tree with owner-only permissions before any download writes into it.
    for (const fs::path& dir : {root_, root_ / "vsix", root_ / "assets"}) {
      CORE_TRY(getter::MakeDirectories(dir, 0700));
    }
    getter::Downloader& engine = initDownloader();
    CORE_TRY(downloadDistributions(output_, engine, distros_schema_));
    CORE_ASSIGN_OR_RETURN(const Staging staging, Staging::Create(root_));
    CORE_ASSIGN_OR_RETURN(const std::string checkpoint, fetchCheckpointName(engine, staging.dir()));
    // Every staged name derives from the checkpoint; checkpoint "c1" gives "c1.rsf",
    // "c1.rsf.sha256.txt" and "c1.rsf.extensions.txt".
    const std::string manifest_name = checkpoint + ".rsf";
    const std::string sidecar_name = manifest_name + ".sha256.txt";
    const std::string list_name = manifest_name + ".extensions.txt";
    CORE_ASSIGN_OR_RETURN(std::vector<ExtensionSummary> manifest,
                          fetchManifest(engine, staging.dir(), manifest_name));
    say_.Println(fmt::format("Manifest contains {} extensions", manifest.size()));

    std::vector<ExtensionSummary> kept;
    if (!options_.file_in.empty()) {
      CORE_ASSIGN_OR_RETURN(const std::vector<std::string> requested, parseExtensionList(options_.file_in));
      // Printed through output_ rather than say_, so it shows even with --quiet; the run then
      // succeeds without downloading or committing anything.
      if (requested.empty()) {
        output_.Println(fmt::format("No extensions found in {}\n", options_.file_in));
        return {};
      }
      say_.Println(fmt::format("Found {} extensions in {}", requested.size(), options_.file_in));
      const ExtensionLookup lookup = buildExtensionLookup(manifest);
      // Dependency resolution uses the whole manifest, so dependencies absent from the list file
      // are still pulled in.
      const std::vector<std::string> closure = resolveExtensionDeps(say_, requested, lookup);
      say_.Println(fmt::format("Resolved {} extensions (including dependencies)", closure.size()));
      for (const std::string& id : closure) {
        // Closure IDs that are not in the manifest are skipped here without a message.
        if (const auto found = lookup.find(id); found != lookup.end()) {
          kept.push_back(*found->second);
        }
      }
    } else {
      say_.Println("No --file-in specified; downloading all extensions");
      // The manifest is moved rather than copied because it is not read again after this point.
      kept = std::move(manifest);
    }
    if (platforms) {
      for (ExtensionSummary& extension : kept) {
        for (models::ExtensionVersion& version : extension.Versions) {
          // Versions stay even when every build is removed; such versions produce no package
          // requests but still produce asset requests.
          std::erase_if(version.Platforms, [&](const models::PlatformBuild& build) {
            return !platforms->contains(build.Platform);
          });
        }
      }
    }
    // Names from the manifest are checked before any path is built from them in the download
    // steps.
    CORE_TRY(checkPathNames(kept, manifest_name));
    say_.Println(
        fmt::format("Total VSIX download size: {} ({} extensions)", humanSize(totalSize(kept)), kept.size()));

    // The staged manifest is rewritten only when it was narrowed; otherwise the fetched manifest
    // is kept as downloaded.
    if (!options_.file_in.empty() || platforms) {
      say_.Println(options_.file_in.empty() ? "Regenerating platform-filtered manifest"
                                            : "Regenerating filtered manifest");
      CORE_TRY(regenOpenVSXRSF((staging.dir() / manifest_name).string(), kept));
      if (!options_.file_in.empty()) {
        // The list file is staged only when --file-in was given.
        CORE_TRY(copyFile(options_.file_in, (staging.dir() / list_name).string()));
      }
    }
    CORE_TRY(downloadPackages(engine, kept));
    CORE_TRY(downloadAssets(engine, kept));
    CORE_TRY(downloadVulns(output_, engine, options_.base_url,
                           (fs::path(options_.destination) / "vulns").string(), options_.dry_run,
                           {"openvsx"}));
    // Reached only after every download step returned success, so the staged index and manifest
    // are committed last.
    CORE_TRY(staging.Commit({list_name, sidecar_name, manifest_name, kIndexName}));
    // Records the checkpoint as "v1/<checkpoint>" under the openvsx kind.
    return saveOfflineVersion("openvsx", "v1/" + checkpoint, options_.dry_run);
  }

 private:
  // The newest checkpoint named by the index, which is fetched into `dir`.
  core::Result<std::string> fetchCheckpointName(getter::Downloader& engine, const fs::path& dir) {
    say_.Println("Downloading OpenVSX checkpoint index");
    // SkipCache forces a fresh copy of the index, whose name stays fixed while its content
    // changes; the batch runs with a concurrency of 1.
    const std::vector<getter::Download> request = {
        {.URL = objectURL({kIndexName}), .SkipCache = true, .MaxBytes = kMaxDocumentBytes}};
    CORE_TRY(getter::Failures(engine.Download(request, dir.string(), 1, options_.retries, false)));
    CORE_ASSIGN_OR_RETURN(
        const models::CheckpointIndex index,
        core::read_document(dir / kIndexName, kMaxDocumentBytes, models::DecodeCheckpointIndex));
    // An index that names no latest checkpoint is an error, because every staged file name is
    // built from it.
    if (index.Latest.empty()) {
      return core::fail("no checkpoints found in the checkpoint index");
    }
    // The checkpoint name becomes part of the staged file names, so it must be a single path
    // component before any of them is formed.
    if (auto checked = util::CheckPathComponent(index.Latest); !checked) {
      return core::fail(core::wrapf(checked.error(), "{} in {}", checked.error(), kIndexName));
    }
    say_.Println("Using checkpoint: " + index.Latest);
    return index.Latest;
  }

  // The manifest, fetched into `dir` with its sidecar and checked against it.
  core::Result<std::vector<ExtensionSummary>> fetchManifest(getter::Downloader& engine, const fs::path& dir,
                                                            const std::string& name) {
    say_.Println("Downloading OpenVSX manifest");
    const std::string sidecar = name + ".sha256.txt";
    const std::vector<getter::Download> requests = {
        {.URL = objectURL({name}), .SkipCache = true, .FileName = name, .MaxBytes = kMaxSnapshotFileBytes},
        {.URL = objectURL({sidecar}), .SkipCache = true, .FileName = sidecar, .MaxBytes = kMaxTextFileBytes}};
    // The manifest and its sidecar are fetched together through downloadVerified, with a
    // concurrency of 2, and the manifest is parsed only when neither download failed.
    CORE_TRY(getter::Failures(downloadVerified(engine, requests, dir.string(), 2, options_.retries, false)));
    say_.Println("Manifest download complete");
    return readManifestFile((dir / name).string());
  }

  // The package of every build, checked against its digest and size. Files the
  // service does not have are reported; any other failure fails the run once
  // the batch is over.
  core::Status downloadPackages(getter::Downloader& engine, const std::vector<ExtensionSummary>& extensions) {
    const fs::path dir = root_ / "vsix";
    std::vector<getter::Download> requests;
    for (const ExtensionSummary& extension : extensions) {
      const auto& [ns, name] = extension.Key;
      for (const models::ExtensionVersion& version : extension.Versions) {
        for (const models::PlatformBuild& build : version.Platforms) {
          const fs::path relative = fs::path(ns) / name / version.Version / build.Platform;
          CORE_TRY(getter::MakeDirectories(dir / relative, 0700));
          const std::string file = vsixFilename(ns, name, version.Version, build.Platform);
          requests.push_back({.URL = objectURL({"vsix", ns, name, version.Version, build.Platform, file}),
                              .FileName = (relative / file).string(),
                              .Sha256 = build.Sha256,
                              .Size = build.Size > 0 ? build.Size : -1});
        }
      }
    }
    // A dry run still builds the requests and creates the directories, but downloads nothing.
    if (options_.dry_run) {
      say_.Println(fmt::format("Would download {} VSIX files", requests.size()));
      return {};
    }
    say_.Println(fmt::format("Downloading {} VSIX files", requests.size()));
    const auto outcome = runBatch(output_, engine, requests, dir);
    // Failures that fail the run are listed once, in its error.
    CORE_TRY(failuresBesidesNotFound(outcome));
    // Reached only when every remaining failure was a not-found, so the failures listed here are
    // files the service lacks.
    reportBatch(say_, "VSIX", outcome);
    return {};
  }

  // The assets and signatures of every version. Failures are reported and the
  // run goes on, unless a local failure stopped the batch; files the service
  // does not have are not reported.
  core::Status downloadAssets(getter::Downloader& engine, const std::vector<ExtensionSummary>& extensions) {
    const fs::path dir = root_ / "assets";
    std::vector<getter::Download> requests;
    for (const ExtensionSummary& extension : extensions) {
      const auto& [ns, name] = extension.Key;
      // The asset names are worked out once per extension and requested again for each of its
      // versions.
      const std::vector<std::string> names = assetNames(extension);
      for (const models::ExtensionVersion& version : extension.Versions) {
        const fs::path relative = fs::path(ns) / name / version.Version;
        CORE_TRY(getter::MakeDirectories(dir / relative, 0700));
        const auto add = [&](const std::string& file) {
          requests.push_back({.URL = objectURL({"assets", ns, name, version.Version, file}),
                              .FileName = (relative / file).string(),
                              .Ignore404 = true});
        };
        std::ranges::for_each(names, add);
        for (const models::PlatformBuild& build : version.Platforms) {
          // One signature archive is requested per build that survived platform filtering, so the
          // filter narrows signatures too.
          add(sigzipFilename(ns, name, version.Version, build.Platform));
        }
      }
    }
    if (options_.dry_run) {
      say_.Println(fmt::format("Would download {} asset files", requests.size()));
      return {};
    }
    say_.Println(fmt::format("Downloading {} asset files", requests.size()));
    const auto outcome = runBatch(output_, engine, requests, dir);
    if (!outcome) {
      return core::fail(outcome.error());  // a local failure that every later file would meet
    }
    reportBatch(say_, "Asset", outcome);
    return {};
  }

  // The URL of an object below openvsx/v1 of the service. Names from the
  // manifest are escaped as the service's object keys: "@" and the like stay,
  // "+", "?", "#" and blanks do not; none holds a "/".
  std::string objectURL(std::initializer_list<std::string_view> path) const {
    // Segments are joined below the base URL; {"vsix", "ns", "n"} gives base_url +
    // "/openvsx/v1/vsix/ns/n", with each segment passed through S3KeyEscape.
    std::string url = options_.base_url + "/openvsx/v1";
    for (const std::string_view segment : path) {
      url += "/";
      url += util::S3KeyEscape(segment);
    }
    return url;
  }

  // Bound to the process-wide options filled in by the flags registered in RegisterGetOpenVSX.
  const Options& options_;
  getter::Command& output_;
  QuietableOutput say_;
  const std::string distros_schema_;
  const fs::path root_;  // <destination>/openvsx/v1
};

// Concurrency must lie in 1..1000 and retries in 1..15; either a missing version or a missing
// destination fails the run before anything is downloaded.
core::Status runGetOpenVSX(cli::Command& command) {
  const Options& options = GetOptions();
  // Removes the temporary destination of a dry run on every way out.
  CORE_ASSIGN_OR_RETURN(
      const GetRun run,
      RunGetPrelude({
          .checks = {FailWhen(options.server_version.empty(),
                              "please specify the Kavel Wendry version using the --zelv-version flag"),
                     FailWhen(options.destination.empty(), kDestinationMissing),
                     FailWhen(options.concurrency < 1 || options.concurrency > 1000, kConcurrencyOutOfRange),
                     FailWhen(options.retries < 1 || options.retries > 15, kRetriesOutOfRange)},
          .server_kind = manifest::KindOpenVSX,
      }));
  CommandOutput output(command);
  // The distributions schema from the prelude is passed on so that Run can download the
  // distributions first.
  return GetOpenVSX(output, run.distros_schema).Run();
}

}  // namespace

// Every flag is bound to a field of the shared options, which runGetOpenVSX reads back through
// GetOptions when the command runs.
void RegisterGetOpenVSX(cli::Command& get) {
  Options& options = GetOptions();
  cli::Command& openvsx = get.AddCommand({
      .use = "openvsx",
      .short_text =
          "Download OpenVSX extension files required to run Kavel Wendry in an air-gapped environment",
      .example = kExample,
      .run = [](cli::Command& command, const std::vector<std::string>&) { return runGetOpenVSX(command); },
  });
  // An empty default means no list, in which case Run keeps every extension in the manifest.
  openvsx.flags().String("file-in", &options.file_in, "", kFileInHelp);
  AddGetFlags(openvsx, options.base_url,
              {.zelv_version = ZelvVersionHelp(),
               .dryrun = kDryrunHelpOptional,
               .concurrency = kConcurrencyRangeHelp,
               .retries = kRetriesFileHelp});
  // An empty default means no platform filter, as platformFilter treats an empty flag.
  openvsx.flags().String("target-platforms", &options.target_platforms, "", kTargetPlatformsHelp);
}

}  // namespace cmd
