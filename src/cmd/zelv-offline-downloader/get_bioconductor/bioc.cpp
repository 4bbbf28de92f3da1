#include "cmd/zelv-offline-downloader/get_bioconductor/bioc.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/downloader/distros_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/downloader/sysreqs_downloader.hpp"
#include "cmd/zelv-offline-downloader/get_bioconductor/bioc_binaries.hpp"
#include "cmd/zelv-offline-downloader/get_bioconductor/bioc_plan.hpp"
#include "cmd/zelv-offline-downloader/get_vulns/vulns.hpp"
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"
#include "cmd/zelv-offline-downloader/getshared/progress_bar.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/rmirror/binaries.hpp"
#include "cmd/zelv-offline-downloader/rmirror/bioc_rsf.hpp"
#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_listing.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"
#include "cmd/zelv-offline-downloader/rmirror/mirror_flags.hpp"
#include "cmd/zelv-offline-downloader/rmirror/selection_keys.hpp"
#include "cmd/zelv-offline-downloader/rmirror/snapshot_aside.hpp"
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"
#include "cmd/zelv-offline-downloader/rmirror/subset_rsf.hpp"
#include "cmd/zelv-offline-downloader/selector/closure.hpp"
#include "core/text.hpp"
#include "cranifest/metadata/bioc_versions.hpp"
#include "util/escape.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

constexpr char kExample[] =
    "  # Download all supported Bioconductor versions\n"
    "  zelv-offline-downloader get bioconductor --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination]\n"
    "\n"
    "  # Download the current release of Bioconductor with the binaries of its R version on Ubuntu 22.04\n"
    "  zelv-offline-downloader get bioconductor --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination] --versions=release --include-binaries --distributions=jammy\n";

constexpr char kVersionsHelp[] =
    "The Bioconductor versions for which to download files. Use the aliases 'devel' and 'release' to "
    "download the "
    "current devel and release versions. If this flag is not included, all supported versions will be "
    "downloaded.";
constexpr char kFileInHelp[] =
    "Optional. The path to a file containing the packages to import, in requirements.txt format. The "
    "Bioconductor "
    "dependencies of the listed packages are downloaded too, so you do not need to list them. Their CRAN "
    "dependencies are not downloaded; they are listed, and adding '--for-bioconductor <bioc-version> <this "
    "file>' "
    "to a CRAN requirements file for 'get cran' downloads them. A '--for-cran <file>' line names a CRAN "
    "requirements file: its CRAN-only packages are resolved for their Bioconductor dependencies, which are "
    "downloaded; the CRAN-only packages themselves are not.";

// A name from the service that becomes one path component, or with `nested`
// several (a repository such as "data/annotation"); refused whole, quoted,
// naming where it came from.
core::Status checkServiceName(std::string_view name, std::string_view where, bool nested = false) {
  bool safe = util::CheckPathComponent(name).has_value();
  if (nested && !name.empty()) {
    safe = true;
    for (std::string_view rest = name; safe;) {
      const std::size_t slash = rest.find('/');
      safe = util::CheckPathComponent(rest.substr(0, slash)).has_value();
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  if (safe) return {};
  return core::fail(core::wrapf(util::ErrUnsafePathComponent(), "unsafe path component {} in {}",
                                core::quote(name), where));
}

// Removes a file or directory tree; absence is no failure.
core::Status removeAll(const fs::path& path) {
  std::error_code failed;
  fs::remove_all(path, failed);
  if (failed) return core::fail("{}", failed.message());
  return {};
}

// One run of get bioconductor after the prelude.
class GetBioconductor {
 public:
  GetBioconductor(const cli::Command& command, GetRun run, reqspec::ParsedRequirements parsed)
      : options_(GetOptions()),
        output_(command),
        say_(output_, options_.quiet),
        run_(std::move(run)),
        parsed_(std::move(parsed)) {}

  core::Status Run() {
    if (!options_.file_in.empty() && parsed_.Reqs.empty() && parsed_.ForCRAN.empty()) {
      say_(
          fmt::format("Warning: no packages found in {}; no packages will be downloaded.", options_.file_in));
    }
    if (!options_.starting_snapshot.empty()) {
      say_(
          "Warning: Use the --starting-snapshot flag ONLY for incremental updates. If this is your first "
          "time "
          "downloading the data, run without this flag.");
      say_(
          "To ensure a valid configuration run the `validate bioconductor` command using the final "
          "destination's "
          "directory.");
      CORE_ASSIGN_OR_RETURN(starting_, snapshotBound(options_.starting_snapshot, "starting"));
    }
    schema_ = options_.override_schema.empty() ? "v5" : options_.override_schema;
    const fs::path manifest = fs::path(options_.destination) / "bioc" / "manifest" / schema_;
    CORE_TRY(getter::MakeDirectories(manifest, 0700));
    engine_ = &initDownloader();
    CORE_TRY(fetchSharedData());
    CORE_TRY(fetchManifest(manifest));

    CORE_ASSIGN_OR_RETURN(const auto versions,
                          metadata::ReadBioconductorVersions(root_ / "bioconductor.json"));
    CORE_ASSIGN_OR_RETURN(const BiocSelection selection,
                          validateBiocVersions(versions, options_.bioc_versions));
    metadata::BioconductorVersionSlice ordered;
    for (const auto& [text, version] : selection) ordered.biocversions.push_back(version);
    ordered.Sort();

    CORE_ASSIGN_OR_RETURN(window_, effectiveSinceWindow(options_.since, parsed_));
    std::map<std::string, std::string> r_versions;
    if (options_.include_binaries) {
      std::vector<std::string> texts;
      for (const metadata::BioconductorVersion& version : ordered.biocversions)
        texts.push_back(version.Version);
      BiocRVersions narrowed =
          narrowBiocRVersions(loadBiocConfig((root_ / "config.yaml").string()), texts, options_.r_versions);
      for (const std::string& notice : narrowed.Notices) say_(notice);
      if (narrowed.RVersions.empty()) {
        say_("No Bioconductor binaries match the requested R versions; downloading sources only.");
      }
      r_versions = std::move(narrowed.RVersions);
    }
    if (!r_versions.empty() || parsed_.HasForCRAN || !parsed_.ForCRAN.empty()) {
      CORE_ASSIGN_OR_RETURN(cran_, ensureCRANRSF(output_, *engine_));
    }
    for (const metadata::BioconductorVersion& version : ordered.biocversions) {
      const auto pinned = r_versions.find(version.Version);
      CORE_TRY(downloadVersion(version, pinned == r_versions.end() ? std::string() : pinned->second));
    }
    // The offline record comes last: a run that fails before it leaves none.
    CORE_TRY(downloadVulns(output_, *engine_, options_.base_url,
                           (fs::path(options_.destination) / "vulns").string(), options_.dry_run,
                           {"bioconductor"}));
    return saveOfflineVersion("bioc", fmt::format("{}/{}", schema_, major_), options_.dry_run);
  }

 private:
  // The distributions file and, unless a dry run, the system-requirements bundle.
  core::Status fetchSharedData() {
    CORE_TRY(downloadDistributions(output_, *engine_, run_.distros_schema));
    if (options_.dry_run) return {};
    return getter::DefaultSysreqsDownloader{.Cmd = output_,
                                            .Downloader = *engine_,
                                            .Verbose = options_.verbose,
                                            .Quiet = options_.quiet,
                                            .Retries = options_.retries,
                                            .ProgressBar = progressBar}
        .DownloadSysreqs(options_.base_url, options_.destination,
                         options_.override_sysreqs_schema.empty() ? "v1" : options_.override_sysreqs_schema);
  }

  // version.txt, then config.yaml and bioconductor.json of the major version.
  core::Status fetchManifest(const fs::path& manifest) {
    const std::string bioc = options_.base_url + "/bioc";
    CORE_TRY(fetchOne(fmt::format("{}/manifest/{}/version.txt", bioc, util::EscapePathSegment(schema_)),
                      manifest, kMaxTextFileBytes));
    if (options_.override_major.empty()) {
      CORE_ASSIGN_OR_RETURN(major_, readMajorVersion(manifest.string()));
    } else {
      major_ = options_.override_major;
    }
    CORE_TRY(checkServiceName(major_, "bioc/manifest/" + schema_ + "/version.txt"));
    root_ = manifest / major_;
    manifest_url_ = fmt::format("{}/manifest/{}/{}", bioc, util::EscapePathSegment(schema_),
                                util::EscapePathSegment(major_));
    for (const fs::path& dir : {root_, root_ / "rsf", root_ / "packages"}) {
      CORE_TRY(getter::MakeDirectories(dir, 0700));
    }
    CORE_TRY(fetchOne(manifest_url_ + "/config.yaml", root_, kMaxDocumentBytes));
    return fetchOne(manifest_url_ + "/bioconductor.json", root_, kMaxDocumentBytes);
  }

  // One document fetched again on every run, on one worker.
  core::Status fetchOne(const std::string& url, const fs::path& dir, std::int64_t max_bytes) {
    const std::vector<getter::Download> request = {{.URL = url, .SkipCache = true, .MaxBytes = max_bytes}};
    return getter::Failures(engine_->Download(request, dir.string(), 1, options_.retries, options_.verbose));
  }

  // Everything of one Bioconductor version.
  core::Status downloadVersion(const metadata::BioconductorVersion& version, const std::string& r_version) {
    const std::string& v = version.Version;
    CORE_TRY(checkServiceName(v, "bioconductor.json"));
    const fs::path vdir = root_ / v;
    CORE_TRY(getter::MakeDirectories(vdir, 0700));
    const bool plan = !options_.file_in.empty();
    const bool for_cran = plan && (parsed_.HasForCRAN || !parsed_.ForCRAN.empty());
    CORE_ASSIGN_OR_RETURN(const std::string key,
                          rsfSelectionKeyBioc(options_.file_in, options_.since,
                                              for_cran && cran_ ? cran_->Checkpoint : std::string()));
    CORE_ASSIGN_OR_RETURN(const std::string id,
                          downloadBiocRSF(output_, *engine_, manifest_url_, vdir.string(),
                                          (root_ / "rsf").string(), key, version));
    const fs::path rsf = root_ / "rsf" / fmt::format("{}.{}.rsf", v, id);

    Narrowed narrowed;
    std::optional<SnapshotAside> aside;
    if (plan) {
      const std::string side_file = rsf.string() + ".requirements.txt";
      CORE_TRY(saveExpandedBiocRequirements(options_.file_in, side_file));
      CORE_ASSIGN_OR_RETURN(SnapshotAside moved, SnapshotAside::MoveAside(rsf.string(), {side_file}));
      aside.emplace(std::move(moved));
      say_("Resolving dependencies (analyzing the package graph across all snapshots)...");
      auto planned = planBiocFileIn(context::Context(), aside->OriginalPath(), rsf.string(), window_,
                                    cranPath(), parsed_);
      if (!planned && core::is(planned.error(), selector::ErrNoneResolved())) {
        aside->Commit();  // the version goes entirely: nothing is put back
        omitVersion(v, vdir, rsf, side_file);
        return {};
      }
      if (!planned) return failVersion(*aside, planned.error());
      reportPlan(v, *planned);
      for (const auto& [name, requirement] : planned->Closure) narrowed.names.insert(name);
      narrowed.retained = std::move(planned->Retained).value_or(RetainedVersions{});
    } else if (window_) {
      CORE_ASSIGN_OR_RETURN(SnapshotAside moved, SnapshotAside::MoveAside(rsf.string(), {}));
      aside.emplace(std::move(moved));
      say_("Applying the version history window to the package manifest...");
      auto retained = writeSubsetRSFWindow(context::Context(), aside->OriginalPath(), rsf.string(),
                                           std::nullopt, true, window_);
      if (!retained) {
        return failVersion(*aside,
                           core::wrapf(retained.error(), "unable to apply the --since version window: {}",
                                       retained.error()));
      }
      narrowed.retained = std::move(*retained).value_or(RetainedVersions{});
    }
    const core::Status downloaded = downloadFiles(version, r_version, rsf, vdir, narrowed);
    if (aside) {
      for (const core::Error& problem : downloaded ? aside->Commit() : aside->Restore()) {
        say_(fmt::format("Warning: {}", problem));
      }
    }
    return downloaded;
  }

  // What the narrowing of a version chose.
  struct Narrowed {
    std::set<std::string> names;  // the closure; empty: every package
    RetainedVersions retained;
  };

  // The failed narrowing puts the published snapshot file back.
  core::Status failVersion(SnapshotAside& aside, const core::Error& error) {
    for (const core::Error& problem : aside.Restore()) say_(fmt::format("Warning: {}", problem));
    return core::fail(error);
  }

  // The closure's size, its warnings and the CRAN packages it needs.
  void reportPlan(const std::string& v, const BiocPlan& planned) {
    say_(fmt::format("Resolved {} packages (requested packages and their dependencies).",
                     planned.Closure.size()));
    std::vector<std::string> cran_names;
    for (const selector::Warning& warning : planned.Warnings) {
      if (warning.Kind == selector::WarningKind::MissingCRANDependency) {
        cran_names.push_back(warning.Package);
      } else {
        say_(formatClosureWarning(warning));
      }
    }
    if (!cran_names.empty()) say_(formatCRANDependencyHint(v, options_.file_in, cran_names));
  }

  // A version that holds none of the requested packages leaves nothing behind.
  void omitVersion(const std::string& v, const fs::path& vdir, const fs::path& rsf,
                   const std::string& side_file) {
    say_(fmt::format(
        "Bioconductor {}: none of the requested packages are available in this version; it will not "
        "be included.",
        v));
    const std::string base = rsf.string();
    for (const fs::path& path : {vdir, rsf, fs::path(base + ".sha256.txt"), fs::path(base + ".original"),
                                 fs::path(base + ".original.sha256.txt"), fs::path(side_file)}) {
      if (auto removed = removeAll(path); !removed) {
        say_(
            fmt::format("Warning: could not remove {} for the omitted Bioconductor {}: {}. You may delete it "
                        "manually.",
                        path.string(), v, removed.error()));
      }
    }
  }

  // The snapshot details, package sources and binaries of a version.
  core::Status downloadFiles(const metadata::BioconductorVersion& version, const std::string& r_version,
                             const fs::path& rsf, const fs::path& vdir, const Narrowed& narrowed) {
    const std::string& v = version.Version;
    CORE_ASSIGN_OR_RETURN(const auto records, fullCRANManifestSnapshots(rsf.string(), true, narrowed.names));
    const std::string version_url = fmt::format("{}/{}", manifest_url_, util::EscapePathSegment(v));
    const auto locate =
        [&](const rsftypes::FullPackageRecordWithRepo& record) -> core::Result<DetailsLocation> {
      CORE_TRY(checkServiceName(record.Repo, rsf.filename().string(), /*nested=*/true));
      const fs::path dir = vdir / record.Repo / "data";
      CORE_TRY(getter::MakeDirectories(dir, 0700));
      return DetailsLocation{
          .Dir = dir.string(),
          .URL = fmt::format("{}/{}/data", version_url, util::EscapePathSegment(record.Repo))};
    };
    CORE_ASSIGN_OR_RETURN(
        const std::vector<Artifact> details,
        snapshotDetailsArtifacts(records, locate, starting_, std::nullopt, rsf.filename().string()));
    CORE_TRY(fetchDetails(details, vdir));
    CORE_TRY(fetchSources(details, narrowed.retained));
    if (r_version.empty()) return {};
    return downloadBiocBinaries(output_, *engine_, rsf.string(), cranPath(), r_version, narrowed.names, v);
  }

  // One batch per repository directory. Files the service does not have are
  // printed and skipped; any other failure fails the run after the batch.
  core::Status fetchDetails(const std::vector<Artifact>& details, const fs::path& vdir) {
    std::map<std::string, std::vector<getter::Download>> batches;
    const std::string key = snapshotJSONSelectionKey(window_);
    for (const Artifact& item : details) {
      batches[item.Dir].push_back(
          {.URL = item.URL, .FileName = item.FileName, .SelectionKey = key, .MaxBytes = kMaxDocumentBytes});
    }
    for (const auto& [dir, requests] : batches) {
      const std::string repo = fs::relative(fs::path(dir).parent_path(), vdir).generic_string();
      say_(fmt::format("Downloading '{}' snapshot json files", repo));
      if (auto failures = getter::Failures(runBatch(output_, *engine_, requests, dir)); !failures) {
        if (!onlyMissingFiles(failures)) {
          return core::fail(
              core::wrapf(failures.error(), "snapshot json downloads failed: {}", failures.error()));
        }
        say_(fmt::format("Some errors occurred during download: {}", failures.error()));
      }
      say_(fmt::format("Snapshot '{}' json files downloads complete", repo));
    }
    return {};
  }

  // The package sources the details name, each digest once. Files the service
  // does not have are printed and skipped; any other failure fails the run.
  core::Status fetchSources(const std::vector<Artifact>& details, const RetainedVersions& retained) {
    say_("Building list of packages to download");
    CORE_ASSIGN_OR_RETURN(const auto collected, collectPackageShas(say_, details, window_, retained));
    const auto& [digests, size] = collected;
    if (options_.dry_run) {
      say_(fmt::format("Would download {} package files for snapshot, an estimated {}.", digests.size(),
                       size.String()));
      return {};
    }
    const fs::path packages = root_ / "packages";
    std::vector<getter::Download> requests;
    requests.reserve(digests.size());
    for (const auto& [digest, bytes] : digests) {
      // Named by the SHA-256 of their bytes and only ever put whole at their
      // final path: a source that is there is current. The engine compares
      // the size a listing gives without a request.
      if (bytes < 0 && options_.cache && fs::exists(packages / (digest + ".tar.gz"))) continue;
      requests.push_back({.URL = fmt::format("{}/packages/{}.tar.gz", manifest_url_, digest),
                          .Sha256 = digest,
                          .Size = bytes});
    }
    say_("Downloading package files for snapshot");
    if (auto failures = getter::Failures(runBatch(output_, *engine_, requests, packages)); !failures) {
      if (!onlyMissingFiles(failures)) {
        return core::fail(core::wrapf(failures.error(), "package downloads failed: {}", failures.error()));
      }
      say_(fmt::format("Package downloads complete with some errors: {}", failures.error()));
      return {};
    }
    say_("Package downloads complete");
    return {};
  }

  std::string cranPath() const { return cran_ ? cran_->Path : std::string(); }

  const Options& options_;
  CommandOutput output_;
  Say say_;
  GetRun run_;
  getter::Downloader* engine_ = nullptr;
  std::optional<std::int64_t> starting_;
  std::optional<timetext::Time> window_;
  // The requirements file, read by the flag checks; empty without --file-in.
  const reqspec::ParsedRequirements parsed_;
  std::optional<CRANSnapshotFile> cran_;
  std::string schema_;
  std::string major_;
  fs::path root_;             // <destination>/bioc/manifest/<schema>/<major>
  std::string manifest_url_;  // <base>/bioc/manifest/<schema>/<major>
};

core::Status runGetBioconductor(const cli::Command& command) {
  Options& options = GetOptions();
  std::vector<FlagCheck> checks = RMirrorRequiredChecks();
  std::ranges::move(RMirrorWindowChecks(), std::back_inserter(checks));
  checks.push_back([&]() -> core::Status {
    if (!options.include_binaries) return {};
    if (options.distributions.empty()) {
      return core::fail(
          "Please specify one or more distributions to download binaries using the --distributions flag");
    }
    const std::vector<std::string> archs = Catalogue()->SupportedBinArch("", "");
    for (const std::string& arch : options.architectures) {
      if (std::ranges::find(archs, arch) == archs.end()) {
        return core::fail("Invalid architecture, valid architectures include: {}", listForm(archs));
      }
    }
    if (options.architectures.empty()) options.architectures = archs;
    return {};
  });
  // Every line of the requirements file is read and checked before anything is
  // fetched or made.
  reqspec::ParsedRequirements parsed;
  checks.push_back([&]() -> core::Status {
    if (options.file_in.empty()) return {};
    CORE_ASSIGN_OR_RETURN(parsed, parseBiocFileIn(options.file_in));
    return {};
  });
  if (options.bioc_versions.empty()) options.bioc_versions = {"all"};
  CORE_ASSIGN_OR_RETURN(GetRun run, RunGetPrelude({.trim_base_url = true, .checks = std::move(checks)}));
  return GetBioconductor(command, std::move(run), std::move(parsed)).Run();
}

}  // namespace

void RegisterGetBioconductor(cli::Command& get) {
  Options& options = GetOptions();
  cli::Command& bioc = get.AddCommand({
      .use = "bioconductor",
      .short_text = "Download files required to run Kavel Wendry in an air-gapped environment",
      .example = kExample,
      .run = [](cli::Command& command,
                const std::vector<std::string>&) { return runGetBioconductor(command); },
  });
  cli::FlagSet& flags = bioc.flags();
  AddTestOverrideFlags(bioc);
  AddGetFlags(bioc, options.base_url,
              {.zelv_version = ZelvVersionHelp(),
               .dryrun = kDryrunHelp,
               .concurrency = kConcurrencyHelp,
               .retries = kRetriesPackageHelp});
  flags.StringList("versions", &options.bioc_versions, {"all"}, kVersionsHelp);
  flags.String("file-in", &options.file_in, "", kFileInHelp);
  flags.Bool(
      "include-binaries", &options.include_binaries, false,
      "Optional. Download Bioconductor package binaries for faster installs. Requires --distributions. Only "
      "the main Bioconductor software repository provides binaries.");
  flags.StringList(
      "r-versions", &options.r_versions, {},
      "Optional when using --include-binaries. Restricts binary downloads to these R versions. "
      "Bioconductor pins one R version per Bioconductor version, so this filters which versions' "
      "binaries are downloaded rather than adding new combinations.");
  AddRMirrorFlags(bioc);
}

}  // namespace cmd
