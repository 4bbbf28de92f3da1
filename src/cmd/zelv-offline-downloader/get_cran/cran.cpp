/*
 * Runs the `get cran` command: it registers the command's flags, then checks every flag and the
 * requirements file before calling the shared get prelude and handing its result to GetCRAN.
 * GetCRAN::Run checks the options, fetches the distributions file, the manifest major version and
 * the newest checkpoint, then that checkpoint's snapshot file with its verified sidecar. With
 * --file-in or a --since window the published snapshot file is moved aside and replaced by a
 * narrowed one, which is committed when the downloads succeed and put back when they fail. The
 * downloads go from snapshot details to sources, system requirements, binaries and vulnerability
 * data, and the offline record is written last. The global options are shared by all of these, and
 * the binary checks change them in place.
 */
#include "cmd/zelv-offline-downloader/get_cran/cran.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/downloader/distros_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/downloader/sysreqs_downloader.hpp"
#include "cmd/zelv-offline-downloader/get_vulns/vulns.hpp"
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/manifest_fetch.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"
#include "cmd/zelv-offline-downloader/getshared/progress_bar.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/reqspec/parsed_requirements.hpp"
#include "cmd/zelv-offline-downloader/rmirror/binaries.hpp"
#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_listing.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"
#include "cmd/zelv-offline-downloader/rmirror/mirror_flags.hpp"
#include "cmd/zelv-offline-downloader/rmirror/selection_keys.hpp"
#include "cmd/zelv-offline-downloader/rmirror/snapshot_aside.hpp"
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"
#include "cmd/zelv-offline-downloader/rmirror/subset_rsf.hpp"
#include "cranifest/metadata/checkpoints.hpp"
#include "distros/latest_manifest.hpp"
#include "timetext/timetext.hpp"
#include "util/escape.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

constexpr char kExample[] =
    "  # Download all CRAN packages\n"
    "  zelv-offline-downloader get cran --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination]\n"
    "\n"
    "  # Download all CRAN packages and the binaries for R 4.4 and 4.5 on RHEL 9 (x86_64 and arm64) and "
    "Windows\n"
    "  zelv-offline-downloader get cran --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination] --include-binaries --r-versions=4.4,4.5 "
    "--distributions=rhel9,windows\n"
    "\n"
    "  # Download all CRAN packages and the x86_64 binaries for R 4.5 on RHEL 9\n"
    "  zelv-offline-downloader get cran --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination] --include-binaries --r-versions=4.5 --distributions=rhel9 "
    "--architectures=x86_64\n"
    "\n"
    "  # Download all CRAN packages and the arm64 binaries for R 4.5 on RHEL 9\n"
    "  zelv-offline-downloader get cran --zelv-version=[Kavel Wendry version] "
    "--destination=[/path/to/destination] --include-binaries --r-versions=4.5 --distributions=rhel9 "
    "--architectures=arm64\n";

// Shown as the help of --file-in.
constexpr char kFileInHelp[] =
    "Optional. The path to a file containing the packages to import, in requirements.txt format. All "
    "dependencies of the listed packages are downloaded too, so you do not need to list them. A "
    "`--for-bioconductor <version> <path>` line downloads only the CRAN dependencies of the listed "
    "Bioconductor packages.";
constexpr char kBiocSnapshotHelp[] =
    "Optional. VERSION=DATE (for example 3.21=2025-11-12): the Bioconductor snapshot used for the CRAN "
    "dependencies of the `--for-bioconductor` targets of that Bioconductor version, instead of the newest one "
    "on or before the CRAN snapshot. Repeat for more versions. Needs --file-in.";
// Given to Deprecate for both --linux-distros and --windows.
constexpr char kDistributionsDeprecation[] =
    "the --distributions flag will now be used to specify distributions to download binaries for.";

// One run of get cran after the prelude.
class GetCRAN {
 public:
  // options_ is a reference to the global options, so changes made through GetOptions() by
  // checkBinaryOptions are seen through it; output_ is declared before say_, so it is built first
  // and say_ can use it.
  GetCRAN(const cli::Command& command, GetRun run, reqspec::ParsedRequirements parsed)
      : options_(GetOptions()),
        command_(command),
        output_(command),
        say_(output_, options_.quiet),
        run_(std::move(run)),
        parsed_(std::move(parsed)) {}

  core::Status Run() {
    // A requirements file that yields neither CRAN requirements nor Bioconductor roots still lets
    // the run go on, as a full mirror with a warning.
    if (!options_.file_in.empty() && parsed_.Reqs.empty() &&
        (!parsed_.BiocRoots || parsed_.BiocRoots->empty())) {
      say_(
          fmt::format("Warning: no packages found in {}; no packages will be downloaded.", options_.file_in));
    }
    if (options_.include_binaries) {
      CORE_TRY(checkBinaryOptions());
    } else if (!options_.distributions.empty() || !options_.architectures.empty() ||
               flagGiven(command_, "r-versions")) {
      say_("Warning: The flags --r-version, --distributions, and --architectures are only necessary if "
           "binaries are included. Use the flag --include-binaries if this was the intention.");
    }
    if (!options_.starting_snapshot.empty()) {
      say_("Warning: Use the --starting-snapshot flag ONLY for incremental updates. If this is your first "
           "time downloading the data, run without this flag.");
      say_("To ensure a valid configuration run the `validate cran` command using the final destination's "
           "directory.");
      // Both bounds are parsed here, before anything is fetched, so a bad date fails the run
      // early.
      CORE_ASSIGN_OR_RETURN(starting_, snapshotBound(options_.starting_snapshot, "starting"));
    }
    if (!options_.ending_snapshot.empty()) {
      CORE_ASSIGN_OR_RETURN(ending_, snapshotBound(options_.ending_snapshot, "ending"));
    }
    // The server version is checked before the engine is made or any request is sent.
    CORE_TRY(manifest::ServerVersionSupported(options_.server_version, manifest::KindCRAN));

    CORE_ASSIGN_OR_RETURN(pins_, parseBiocSnapshotFlags(options_.bioc_snapshots));
    // engine_ stays null until here; every fetch below goes through it.
    engine_ = &initDownloader();
    // fetchManifest sets major_, root_ and checkpoint_, which fetchSnapshotFile needs for its URLs
    // and local paths, so the order is fixed.
    CORE_TRY(fetchManifest());
    CORE_TRY(fetchSnapshotFile());
    CORE_ASSIGN_OR_RETURN(window_, effectiveSinceWindow(options_.since, parsed_));
    // A full mirror with no window downloads against the published snapshot file and moves nothing
    // aside.
    if (options_.file_in.empty() && !window_) return download();
    // A narrowed run that fails puts the published file back; one that
    // succeeds drops it.
    CORE_ASSIGN_OR_RETURN(SnapshotAside aside, options_.file_in.empty() ? applyWindow() : plan());
    const core::Status downloaded = download();
    // Commit drops the moved-aside file and Restore puts it back; problems with either are only
    // warned of, and the status of the downloads is what the run returns.
    for (const core::Error& problem : downloaded ? aside.Commit() : aside.Restore()) {
      say_(fmt::format("Warning: {}", problem));
    }
    return downloaded;
  }

 private:
  // From the snapshot details to the vulnerability data.
  core::Status download() {
    // Details come first because the sources to fetch are read from them.
    CORE_ASSIGN_OR_RETURN(const std::vector<Artifact> details, fetchSnapshotDetails());
    CORE_TRY(fetchSources(details));
    // System requirements are not fetched on a dry run; without an override the "v1" schema is
    // used.
    if (!options_.dry_run) {
      CORE_TRY((getter::DefaultSysreqsDownloader{.Cmd = output_,
                                                 .Downloader = *engine_,
                                                 .Verbose = options_.verbose,
                                                 .Quiet = options_.quiet,
                                                 .Retries = options_.retries,
                                                 .ProgressBar = progressBar}
                    .DownloadSysreqs(options_.base_url, options_.destination,
                                     options_.override_sysreqs_schema.empty() ? "v1"
                                                                              : options_.override_sysreqs_schema)));
    }
    if (options_.include_binaries) {
      // graph_ is set only in plan mode, where binaries are limited to the closure; otherwise the
      // general binary download runs.
      CORE_TRY(graph_ ? downloadClosureBinaries(output_, *engine_, *graph_, closure_)
                      : downloadBinaries(output_, *engine_));
    }
    // The offline record comes last: a run that fails before it leaves none.
    CORE_TRY(downloadVulns(output_, *engine_, options_.base_url,
                           (fs::path(options_.destination) / "vulns").string(), options_.dry_run, {"cran"}));
    return saveOfflineVersion("cran", fmt::format("v4/{}", major_), options_.dry_run);
  }

  // Checks and completes the binary cells: R versions, distributions (with the
  // deprecated --linux-distros and --windows) and architectures, validated
  // against the live catalogue unless --download-distro=false.
  core::Status checkBinaryOptions() {
    // Changes made here go to the global options that the rest of the run reads.
    Options& options = GetOptions();
    // Presence of the flag is checked, not its value.
    if (!flagGiven(command_, "r-versions")) {
      return core::fail("Please specify one or more versions of R using the --r-versions flag");
    }
    // Deprecated --linux-distros are used only when --distributions is empty, and are checked
    // against the built-in catalogue before any live one is loaded.
    if (flagGiven(command_, "linux-distros") && options.distributions.empty()) {
      const std::vector<std::string> linux = Catalogue()->LinuxDistributions();
      for (const std::string& name : options.linux_distros) {
        if (std::ranges::find(linux, name) == linux.end()) {
          return core::fail("Invalid Linux distribution, valid distributions include: {}", listForm(linux));
        }
      }
      options.distributions.insert(options.distributions.end(), options.linux_distros.begin(),
                                   options.linux_distros.end());
    }
    if (options.windows) options.distributions.emplace_back("windows");
    if (options.distributions.empty()) {
      return core::fail(
          "Please specify one or more distributions to download binaries using the --distributions flag");
    }
    // The live catalogue replaces the built-in one before R versions, distributions and
    // architectures are checked, so those checks follow the service.
    if (options.download_distro) {
      CORE_ASSIGN_OR_RETURN(auto live, distros::NewDistroListFromLatestManifest(run_.distros_url));
      ReplaceCatalogue(std::move(live));
    }
    const auto catalogue = Catalogue();
    for (const std::string& version : options.r_versions) {
      if (!catalogue->ValidRVersion(version)) {
        return core::fail("Invalid R version, valid versions include: {}", listForm(catalogue->RVersions()));
      }
    }
    for (const std::string& distribution : options.distributions) {
      if (!catalogue->BinaryDistroEnabled(distribution)) {
        return core::fail("Invalid distribution, valid distributions include: {}",
                          listForm(binDistros(*catalogue)));
      }
    }
    const std::vector<std::string> archs = catalogue->SupportedBinArch("", "");
    for (const std::string& arch : options.architectures) {
      if (std::ranges::find(archs, arch) == archs.end()) {
        return core::fail("Invalid architecture, valid architectures include: {}", listForm(archs));
      }
    }
    // Without --architectures every supported architecture is downloaded, and a note below says
    // so.
    const bool all_archs = !flagGiven(command_, "architectures");
    if (all_archs) options.architectures = archs;
    say_(fmt::format("Package binaries will be downloaded for:\n* R versions: {}\n* Distributions: {}\n"
                     "* Architectures: {}",
                     fmt::join(options.r_versions, ", "), fmt::join(options.distributions, ", "),
                     fmt::join(options.architectures, ", ")));
    say_("");
    if (all_archs) {
      say_("All architectures will be downloaded for the applicable distributions. Use the --architectures "
           "flag to limit downloads to only a specific architecture, e.g. --architectures=x86_64.\n");
    }
    return {};
  }

  // The distributions file, the manifest major version and the newest
  // checkpoint of the index.
  core::Status fetchManifest() {
    const fs::path manifest = fs::path(options_.destination) / "manifest" / "v4";
    // The manifest directory is made owner-only (0700) before the distributions and version files
    // are written under it.
    CORE_TRY(getter::MakeDirectories(manifest, 0700));
    CORE_TRY(downloadDistributions(output_, *engine_, run_.distros_schema));
    CORE_ASSIGN_OR_RETURN(major_, fetchMajorVersion(*engine_, fmt::format("{}/manifest/v4/version.txt", options_.base_url),
                                                    manifest, "manifest/v4/version.txt"));
    // root_ and packages_dir_ depend on the fetched major version, so they are set here and their
    // directories made only now.
    root_ = manifest / major_;
    packages_dir_ = fs::path(options_.destination) / "v4" / major_ / "packages";
    for (const fs::path& dir : {root_ / "rsf", root_ / "data", packages_dir_}) {
      CORE_TRY(getter::MakeDirectories(dir, 0700));
    }
    say_("Downloading checkpoint index");
    CORE_ASSIGN_OR_RETURN(checkpoint_, fetchNewestCheckpoint(*engine_, manifestURL("checkpoints.json"), root_));
    say_("Checkpoint index downloads complete");
    return {};
  }

  // The newest checkpoint's snapshot file with its sidecar, checked against it.
  core::Status fetchSnapshotFile() {
    say_("Downloading checkpoint");
    // The selection key describes the narrowing (requirements file, --since and Bioconductor
    // pins), so a cached snapshot file built for another selection does not count as current.
    CORE_ASSIGN_OR_RETURN(std::string key,
                          rsfSelectionKeyCRAN(options_.file_in, options_.since, biocSnapshotComments(pins_)));
    if (parsed_.BiocRoots && !parsed_.BiocRoots->empty()) {
      // The CRAN dependencies of Bioconductor packages follow their checkpoints too.
      CORE_ASSIGN_OR_RETURN(const std::string checkpoints,
                            biocCheckpointKey(*parsed_.BiocRoots, biocFetcher()));
      key += "|bioc-checkpoints=" + checkpoints;
    }
    const std::string name = checkpoint_ + ".rsf";
    const std::string sidecar = name + ".sha256.txt";
    // A full mirror takes the published sidecar on every run; a narrowed one
    // keeps the sidecar of its own subset, which the key makes current.
    const bool narrowed = !options_.file_in.empty() || !options_.since.empty();
    const std::vector<getter::Download> requests = {
        {.URL = manifestURL("rsf/" + name), .SelectionKey = key, .MaxBytes = kMaxSnapshotFileBytes},
        {.URL = manifestURL("rsf/" + sidecar),
         .SkipCache = !narrowed,
         .SelectionKey = key,
         .MaxBytes = kMaxTextFileBytes}};
    const fs::path dir = root_ / "rsf";
    // verify_sidecars checks the snapshot file against the sidecar in the same batch, and any
    // failure fails the run.
    CORE_TRY(getter::Failures(runBatch(output_, *engine_, requests, dir, /*verify_sidecars=*/true)));
    say_("Checkpoint downloads complete");
    rsf_ = dir / name;
    return {};
  }

  // Plan mode: the requirements side file, the published snapshot file moved
  // aside, the closure of the requirements (with the CRAN dependencies of their
  // Bioconductor packages) over every snapshot, and the subset snapshot file.
  core::Result<SnapshotAside> plan() {
    // The side file sits next to the snapshot file and is written before the move so that
    // MoveAside handles it together with the snapshot.
    const fs::path side_file = fs::path(rsf_) += ".requirements.txt";
    CORE_TRY(saveExpandedRequirements(options_.file_in, side_file.string(), biocSnapshotComments(pins_)));
    CORE_ASSIGN_OR_RETURN(SnapshotAside aside, SnapshotAside::MoveAside(rsf_.string(), {side_file.string()}));
    const context::Context ctx;
    say_("Resolving dependencies (analyzing the package graph across all snapshots)...");
    std::vector<std::string> extra_roots;
    if (parsed_.BiocRoots && !parsed_.BiocRoots->empty()) {
      say_("Resolving the CRAN dependencies of the Bioconductor packages...");
      CORE_ASSIGN_OR_RETURN(
          const CRANNames bioc_deps,
          cranDepsOfBiocRoots(ctx, *parsed_.BiocRoots, aside.OriginalPath(), biocFetcher(), pins_));
      for (const selector::Warning& warning : bioc_deps.Warnings) say_(formatClosureWarning(warning));
      extra_roots = bioc_deps.Names;
    }
    // planCRANFileIn reads the published file and writes the subset to rsf_, with the Bioconductor
    // dependencies as extra roots.
    CORE_ASSIGN_OR_RETURN(CRANPlan planned, planCRANFileIn(ctx, aside.OriginalPath(), rsf_.string(),
                                                           extra_roots, parsed_, window_));
    say_(fmt::format("Resolved {} packages (requested packages and their dependencies).", planned.Subset.Closure.size()));
    for (const selector::Warning& warning : planned.Subset.Warnings) say_(formatClosureWarning(warning));
    // Only the names of the closure are kept; download later limits details and binaries to them.
    for (const auto& [name, requirement] : planned.Subset.Closure) closure_.insert(name);
    graph_ = std::move(planned.Graph);
    // Without retained versions an empty set is kept.
    retained_ = std::move(planned.Subset.Retained).value_or(RetainedVersions{});
    return aside;
  }

  // Window mode: the published snapshot file moved aside and rewritten to the
  // --since window.
  core::Result<SnapshotAside> applyWindow() {
    CORE_ASSIGN_OR_RETURN(SnapshotAside aside, SnapshotAside::MoveAside(rsf_.string(), {}));
    say_("Applying the version history window to the package manifest...");
    // The published file moved aside is read and the window's subset written at rsf_, the path the
    // later steps read.
    auto retained = writeSubsetRSFWindow(context::Context(), aside.OriginalPath(), rsf_.string(), std::nullopt,
                                         false, window_);
    if (!retained) {
      return core::fail(
          core::wrapf(retained.error(), "unable to apply the --since version window: {}", retained.error()));
    }
    retained_ = std::move(*retained).value_or(RetainedVersions{});
    return aside;
  }

  // The snapshot-details file of every listed package at every snapshot the
  // run's bounds keep. Files the service does not have are reported and
  // skipped; any other failure fails the run after the batch.
  core::Result<std::vector<Artifact>> fetchSnapshotDetails() {
    // rsf_ is the published file on a full run and the narrowed one otherwise; closure_ is empty
    // outside plan mode.
    CORE_ASSIGN_OR_RETURN(const auto records, fullCRANManifestSnapshots(rsf_.string(), false, closure_));
    const fs::path data = root_ / "data";
    CORE_ASSIGN_OR_RETURN(std::vector<Artifact> details,
                          snapshotDetailsArtifacts(records, data.string(), manifestURL("data"), starting_,
                                                   ending_, rsf_.filename().string()));
    // With no details there is no batch and no message, and the empty list goes on to
    // fetchSources.
    if (details.empty()) return details;
    // The key depends only on the window, so details cached under another window are not taken as
    // current.
    const std::string key = snapshotJSONSelectionKey(window_);
    std::vector<getter::Download> requests;
    requests.reserve(details.size());
    for (const Artifact& item : details) {
      requests.push_back({.URL = item.URL, .FileName = item.FileName, .SelectionKey = key,
                          .MaxBytes = kMaxDocumentBytes});
    }
    say_("Downloading snapshot json files");
    const auto outcome = runBatch(output_, *engine_, requests, data);
    if (auto failures = getter::Failures(outcome); !failures) {
      // A batch whose failures are only files the service lacks is reported and goes on; any other
      // failure ends the run.
      if (!onlyMissingFiles(failures)) {
        return core::fail(core::wrapf(failures.error(), "snapshot json downloads failed: {}", failures.error()));
      }
      say_(fmt::format("Some errors occurred during download: {}", failures.error()));
    }
    say_("Snapshot json files downloads complete");
    return details;
  }

  // The package sources the details name, each digest once.
  core::Status fetchSources(const std::vector<Artifact>& details) {
    say_("Building list of packages to download");
    // Each digest comes with its listed size, negative when none is listed; the total size feeds
    // the dry-run estimate.
    CORE_ASSIGN_OR_RETURN(const auto collected, collectPackageShas(say_, details, window_, retained_));
    const auto& [digests, size] = collected;
    // --skip-source stops here, after the details were fetched, so binaries can still be
    // downloaded.
    if (options_.skip_source) {
      say_(fmt::format("Skipping {} source package files (--skip-source); binaries only.", digests.size()));
      return {};
    }
    if (options_.dry_run) {
      say_(fmt::format("Would download {} package files for snapshot, an estimated {}.", digests.size(),
                       size.String()));
      return {};
    }
    std::vector<getter::Download> requests;
    requests.reserve(digests.size());
    const std::string base = fmt::format("{}/v4/{}/packages", options_.base_url, util::EscapePathSegment(major_));
    // A source is named by the SHA-256 of its bytes, and the engine only ever
    // puts a whole body of that digest at its final path: one that is there is
    // current, so a rerun with the cache on does not ask the service about it.
    // One whose listing gives its size goes to the engine all the same, which
    // compares that size without a request and fetches a copy cut short again.
    // Listed only when some digest has no listed size: a large directory costs a
    // rerun a noticeable while.
    const bool any_unsized =
        std::ranges::any_of(digests, [](const auto& digest) { return digest.second < 0; });
    // The directory is listed only with the cache on and only when some digest is unsized;
    // otherwise the set stays empty and every digest is requested.
    const std::unordered_set<std::string> present =
        options_.cache && any_unsized ? namesIn(packages_dir_) : std::unordered_set<std::string>{};
    for (const auto& [digest, bytes] : digests) {
      std::string name = digest + ".tar.gz";
      // For example, with a (100 bytes) and b (size unknown) where b.tar.gz is on disk, only a is
      // requested; a is sent even if present, since the engine checks its size itself.
      if (bytes < 0 && present.contains(name)) continue;
      requests.push_back({.URL = fmt::format("{}/{}", base, name), .Sha256 = digest, .Size = bytes});
    }
    say_("Downloading package files for snapshot");
    const auto outcome = runBatch(output_, *engine_, requests, packages_dir_);
    // As with details, missing sources are reported and skipped; other failures fail the run.
    if (auto failures = getter::Failures(outcome); !failures) {
      if (!onlyMissingFiles(failures)) {
        return core::fail(core::wrapf(failures.error(), "package downloads failed: {}", failures.error()));
      }
      say_(fmt::format("Package downloads complete with some errors (missing files skipped): {}",
                       failures.error()));
      return {};
    }
    say_("Package downloads complete");
    return {};
  }

  // The Bioconductor snapshot files of the run, each fetched once.
  const BiocRSFFetcher& biocFetcher() {
    // Made once on first use, so the Bioconductor snapshot files are shared by the checkpoint key
    // and the plan.
    if (!bioc_fetcher_) bioc_fetcher_ = newBiocRSFFetcher(output_);
    return bioc_fetcher_;
  }

  // <base>/manifest/v4/<major>/<relative>.
  std::string manifestURL(std::string_view relative) const {
    // The major version is escaped as one path segment; `relative` is used as given.
    return fmt::format("{}/manifest/v4/{}/{}", options_.base_url, util::EscapePathSegment(major_), relative);
  }

  const Options& options_;
  const cli::Command& command_;
  CommandOutput output_;
  Say say_;
  GetRun run_;
  // The requirements file, read by the flag checks; empty without --file-in.
  const reqspec::ParsedRequirements parsed_;
  // Set by Run before any fetch and not owned here.
  getter::Downloader* engine_ = nullptr;
  // Snapshot bounds from --starting-snapshot and --ending-snapshot; unset means unbounded on that
  // side.
  std::optional<std::int64_t> starting_;
  std::optional<std::int64_t> ending_;
  std::optional<BiocSnapshotPins> pins_;
  BiocRSFFetcher bioc_fetcher_;
  // The --since window worked out once the snapshot file is in place; unset means no window.
  std::optional<timetext::Time> window_;
  // Plan mode: the graph of the published snapshot file and the closure.
  std::shared_ptr<graph::RepoGraphR> graph_;
  // Filled only by plan, so it stays empty on full and window runs.
  std::set<std::string> closure_;
  // Versions kept by the subset or the window, used when the sources are collected.
  RetainedVersions retained_;
  std::string major_;
  std::string checkpoint_;
  fs::path root_;          // <destination>/manifest/v4/<major>
  fs::path packages_dir_;  // <destination>/v4/<major>/packages
  fs::path rsf_;           // the snapshot file of the newest checkpoint
};

// The checks are gathered here and run by the prelude; the last one fills `parsed` by reference,
// so it is moved into GetCRAN only after they have all passed.
core::Status runGetCRAN(const cli::Command& command) {
  const Options& options = GetOptions();
  reqspec::ParsedRequirements parsed;
  std::vector<FlagCheck> checks = RMirrorRequiredChecks();
  // --skip-source without binaries would download nothing, so it is refused.
  checks.push_back(FailWhen(options.skip_source && !options.include_binaries,
                            "The --skip-source flag is only valid when using --include-binaries"));
  std::ranges::move(RMirrorWindowChecks(), std::back_inserter(checks));
  checks.push_back([&]() -> core::Status {
    CORE_ASSIGN_OR_RETURN(const auto pins, parseBiocSnapshotFlags(options.bioc_snapshots));
    // Bioconductor pins only apply to --for-bioconductor lines of a requirements file.
    if (pins && options.file_in.empty()) {
      return core::fail("--bioc-snapshot needs --file-in with a --for-bioconductor line");
    }
    // Every line of the requirements file is read and checked before anything
    // is fetched or made.
    if (!options.file_in.empty()) {
      CORE_ASSIGN_OR_RETURN(parsed, parseCRANRequirementsFile(options.file_in));
    }
    if (!pins) return {};
    // Each pin must name a Bioconductor version that the requirements file targets.
    return checkBiocOverrideTargets(parsed.BiocRoots.value_or(requirements::BiocRoots{}), *pins);
  });
  CORE_ASSIGN_OR_RETURN(GetRun run, RunGetPrelude({.trim_base_url = true, .checks = std::move(checks)}));
  return GetCRAN(command, std::move(run), std::move(parsed)).Run();
}

}  // namespace

// Adds the `cran` subcommand to `get` and binds its flags to the global options that runGetCRAN
// and GetCRAN read.
void RegisterGetCRAN(cli::Command& get) {
  Options& options = GetOptions();
  cli::Command& cran = get.AddCommand({
      .use = "cran",
      .short_text = "Download files required to run Kavel Wendry in an air-gapped environment",
      .example = kExample,
      .run = [](cli::Command& command, const std::vector<std::string>&) { return runGetCRAN(command); },
  });
  cli::FlagSet& flags = cran.flags();
  AddTestOverrideFlags(cran);
  // --ending-snapshot exists only when test flags are enabled; otherwise ending_snapshot keeps its
  // empty default.
  if (TestFlagsEnabled()) {
    flags.String("ending-snapshot", &options.ending_snapshot, "",
                 "Optional. The last snapshot date for the downloads. Expected format: YYYY-MM-DD.");
  }
  AddGetFlags(cran, options.base_url,
              {.zelv_version = ZelvVersionHelp(),
               .dryrun = kDryrunHelp,
               .concurrency = kConcurrencyHelp,
               .retries = kRetriesPackageHelp});
  flags.String("file-in", &options.file_in, "", kFileInHelp);
  flags.StringArray("bioc-snapshot", &options.bioc_snapshots, kBiocSnapshotHelp);
  flags.Bool("include-binaries", &options.include_binaries, false,
             "Optional. Run this command to download R package binaries for faster installs. Requires "
             "--r-versions and --distributions.");
  // The help texts list values from the catalogue known at registration, before any live catalogue
  // replaces it.
  const auto catalogue = Catalogue();
  flags.StringList("r-versions", &options.r_versions, {},
                   "Required when using --include-binaries. The comma-separated list of R versions to download "
                   "binaries for. Valid R versions include: " +
                       listForm(catalogue->RVersions()));
  flags
      .StringList("linux-distros", &options.linux_distros, {},
                  "Required when using --include-binaries unless --windows is included. The comma-separated list "
                  "of Linux distributions to download binaries for. Valid distributions include: " +
                      listForm(catalogue->LinuxDistributions()))
      .Deprecate(kDistributionsDeprecation);
  flags
      .Bool("windows", &options.windows, false,
            "Required when using --included-binaries unless --linux-distros is included. Use this flag to "
            "specify that Windows binaries should be downloaded.")
      .Deprecate(kDistributionsDeprecation);
  flags.Bool("skip-source", &options.skip_source, false,
             "Optional when --include-binaries is included. Skips download package sources and only retrieves "
             "binaries.");
  AddRMirrorFlags(cran);
  // Hidden and on by default; turning it off keeps binary options checked against the built-in
  // catalogue.
  flags.Bool("download-distro", &options.download_distro, true, "Enables distros.json downloading").Hide();
}

}  // namespace cmd
