/*
 * Adds the `get pypi` subcommand. Its flags write into the shared Options, and runGetPyPI checks
 * them, reads the requirements file and runs the shared get prelude. Unless the prelude reports
 * the run finished, GetPyPI makes the pypi directory tree, downloads the distributions file and
 * reads the manifest's major version. It then picks the newest checkpoint and downloads that
 * snapshot file, with its checksum sidecar, into a staging directory under the snapshot directory.
 * An empty requirement list commits the staged files; otherwise the requirements file is copied
 * into staging and the run returns an error without committing.
 */
#include "cmd/zelv-offline-downloader/cmd/pypi.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/cmd/batch.hpp"
#include "cmd/zelv-offline-downloader/cmd/checksum.hpp"
#include "cmd/zelv-offline-downloader/cmd/engine.hpp"
#include "cmd/zelv-offline-downloader/cmd/getflags.hpp"
#include "cmd/zelv-offline-downloader/cmd/manifest_fetch.hpp"
#include "cmd/zelv-offline-downloader/cmd/options.hpp"
#include "cmd/zelv-offline-downloader/cmd/prelude.hpp"
#include "cmd/zelv-offline-downloader/cmd/shared.hpp"
#include "cmd/zelv-offline-downloader/cmd/staging.hpp"
#include "cmd/zelv-offline-downloader/downloader/distros_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/reqspec/pypi.hpp"
#include "core/text.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

constexpr char kExample[] =
    "  zelv-offline-downloader get pypi --zelv-version=[Kavel Wendry version] --destination=[/path/to/destination] "
    "--file-in=[/path/to/requirements.txt]\n";
constexpr char kFileInHelp[] =
    "The path to a file containing the packages to import. The file format is a requirements.txt file.";
constexpr char kResolveHelp[] =
    "Optional. Download each package's dependencies and only the versions needed to install them. Set "
    "--resolve-dependencies=false to download every version the file admits and follow no dependencies.";
constexpr char kAllowUnresolvedHelp[] =
    "Optional. Not compatible with --resolve-dependencies=false. Download the requested packages that resolve, with "
    "their dependencies, instead of failing. Report each unresolved requested package as a warning.";
constexpr char kStartingSnapshotRefused[] =
    "The --starting-snapshot flag cannot be combined with --file-in. Because --file-in selects packages by name, "
    "adding a package (or an updated package gaining a new dependency) would leave that package advertised but not "
    "downloadable. Run without --starting-snapshot; a --file-in download is small enough that a full run is "
    "inexpensive.";

// The requirements file as read, its warnings printed whatever --quiet says.
core::Result<reqspec::ParsedRequirements> readRequirements(getter::Command& output, const std::string& path) {
  // Opened in binary mode so the parser sees the bytes as written; on failure the error names the
  // path and the open call.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return core::fail(getter::SystemError("open", path, errno));
  }
  reqspec::PyPIParse parse = reqspec::ParsePyPI(file);
  // Warnings never fail the read: after they are printed, the parsed result is returned as is.
  for (const std::string& warning : parse.warnings) {
    output.Println(warning);
  }
  return std::move(parse.parsed);
}

// The run once the requirements are read and the prelude has made the shared
// directories: the manifest, the snapshot file and what the requirements keep.
class GetPyPI {
 public:
  // Initialisers run in declaration order: options_ comes first, so say_ and pypi_ can read the
  // flags through it.
  GetPyPI(getter::Command& output, reqspec::ParsedRequirements parsed, std::string distros_schema)
      : options_(GetOptions()),
        output_(output),
        say_(output, options_.quiet),
        parsed_(std::move(parsed)),
        distros_schema_(std::move(distros_schema)),
        pypi_(fs::path(options_.destination) / "pypi") {}

  core::Status Run() {
    const fs::path manifest = pypi_ / "manifest" / "v2";
    // The pypi root is listed first, then its subdirectories, each made with mode 0700 before any
    // download writes into them.
    for (const fs::path& dir : {pypi_, pypi_ / "index_json_v2", pypi_ / "packages", manifest}) {
      CORE_TRY(getter::MakeDirectories(dir, 0700));
    }
    getter::Downloader& engine = initDownloader();
    // The distributions file is fetched with the same retry count, dry-run and verbose settings as
    // the rest of the run.
    CORE_TRY((getter::DefaultDistrosDownloader{.Cmd = output_,
                                               .Downloader = engine,
                                               .Verbose = options_.verbose,
                                               .DryRun = options_.dry_run,
                                               .Retries = options_.retries}
                  .Download(options_.base_url, distros_schema_, options_.destination)));
    // The major version read from version.txt picks the manifest subtree: major "7" gives the URL
    // prefix /pypi/manifest/v2/7 and the local directory <destination>/pypi/manifest/v2/7/rsf.
    CORE_ASSIGN_OR_RETURN(const std::string major,
                          fetchMajorVersion(engine, url("/pypi/manifest/v2/version.txt"), manifest,
                                            "pypi/manifest/v2/version.txt"));
    const std::string manifest_url = "/pypi/manifest/v2/" + major;
    const fs::path rsf_dir = manifest / major / "rsf";
    CORE_TRY(getter::MakeDirectories(rsf_dir, 0700));

    say_("Downloading checkpoint index");
    CORE_ASSIGN_OR_RETURN(const std::string checkpoint,
                          fetchNewestCheckpoint(engine, url(manifest_url + "/checkpoints.json"), manifest / major));
    say_("Checkpoint index downloads complete");

    // The snapshot file and its side files are staged until the run has
    // succeeded, so that a failed run leaves those of the last one in place.
    say_("Downloading checkpoint");
    CORE_ASSIGN_OR_RETURN(const Staging staging, Staging::Create(rsf_dir));
    // For checkpoint "1700000000" the names are 1700000000.rsf, 1700000000.rsf.sha256.txt and
    // 1700000000.rsf.requirements.txt.
    const std::string rsf_name = checkpoint + ".rsf";
    const std::string sidecar_name = rsf_name + ".sha256.txt";
    const std::string requirements_name = rsf_name + ".requirements.txt";
    // The snapshot file is downloaded into the staging directory and checked against the sidecar
    // downloaded beside it.
    CORE_TRY(downloadAndVerifyChecksummedRSF(engine, url(manifest_url + "/rsf/" + rsf_name),
                                             url(manifest_url + "/rsf/" + sidecar_name), staging.dir().string(),
                                             options_.retries));
    say_("Checkpoint downloads complete");

    // With no requirements, nothing is copied, and the staged files are committed by name.
    if (parsed_.Reqs.empty()) {
      output_.Println(fmt::format("No packages found in {}\n", options_.file_in));
      return staging.Commit({requirements_name, sidecar_name, rsf_name});
    }
    // The requirements file is kept beside the staged snapshot under the .requirements.txt name.
    CORE_TRY(copyFile(options_.file_in, (staging.dir() / requirements_name).string()));
    return core::fail("get pypi: narrowing the snapshot file to the requirements is not available in this build");
  }

 private:
  // Every path passed here starts with '/', so base_url is joined without adding a separator.
  std::string url(std::string_view path) const { return options_.base_url + std::string(path); }

  // Refers to the process-wide Options from GetOptions, which outlives this object.
  const Options& options_;
  getter::Command& output_;
  const Say say_;
  reqspec::ParsedRequirements parsed_;
  const std::string distros_schema_;
  const fs::path pypi_;  // <destination>/pypi
};

core::Status runGetPyPI(cli::Command& command, const std::vector<std::string>& args) {
  // Any positional argument is refused; a boolean flag written as "--resolve-dependencies false"
  // would leave "false" here, hence the hint.
  if (!args.empty()) {
    return core::fail("unexpected argument {}: write boolean flags with =, for example --resolve-dependencies=false",
                      core::quote(args.front()));
  }
  const Options& options = GetOptions();
  CommandOutput output(command);
  // Filled by the before_tree callback through the capture. The final call dereferences it, so the
  // prelude must have run before_tree whenever it returns a run that is not finished.
  std::optional<reqspec::ParsedRequirements> parsed;
  // The checks require concurrency in 1 to 1000 and retries in 1 to 15. --allow-unresolved needs
  // dependency resolution, and any starting snapshot is refused.
  CORE_ASSIGN_OR_RETURN(
      const GetRun run,
      RunGetPrelude({
          .checks = {FailWhen(options.server_version.empty(),
                              "please specify the Kavel Wendry version using the --zelv-version flag"),
                     FailWhen(options.destination.empty(), kDestinationMissing),
                     FailWhen(options.file_in.empty(),
                              "please specify the path to a file containing the packages to import using the "
                              "--file-in flag"),
                     FailWhen(options.concurrency < 1 || options.concurrency > 1000, kConcurrencyOutOfRange),
                     FailWhen(options.retries < 1 || options.retries > 15, kRetriesOutOfRange),
                     FailWhen(options.allow_unresolved && !options.resolve_dependencies,
                              "--allow-unresolved cannot be used with --resolve-dependencies=false"),
                     FailWhen(!options.starting_snapshot.empty(), kStartingSnapshotRefused),
                     [&]() -> core::Status {
                       // The ending snapshot is only checked when given, and its flag exists only
                       // when test flags are enabled.
                       if (!options.ending_snapshot.empty()) {
                         CORE_TRY(snapshotBound(options.ending_snapshot, "ending"));
                       }
                       return {};
                     }},
          .server_kind = manifest::KindPyPI,
          .before_tree = [&]() -> core::Result<bool> {
            CORE_ASSIGN_OR_RETURN(parsed, readRequirements(output, options.file_in));
            // The environment matrix counts as in use when the file declares a non-empty one or
            // when dependency resolution is on, which is the flag's default.
            const bool matrix_in_use =
                (parsed->EnvMatrix && !parsed->EnvMatrix->empty()) || options.resolve_dependencies;
            if (matrix_in_use && !parsed->Reqs.empty()) {
              return core::fail(
                  "get pypi: resolving requirements over target environments is not available in this build");
            }
            return true;
          },
      }));
  // When the prelude reports the run finished, no PyPI files are fetched and parsed is not read.
  if (run.finished) {
    return {};
  }
  return GetPyPI(output, std::move(*parsed), run.distros_schema).Run();
}

}  // namespace

void RegisterGetPyPI(cli::Command& get) {
  // Flags are bound to fields of the shared Options, so parsing the command line fills the object
  // that runGetPyPI and GetPyPI later read.
  Options& options = GetOptions();
  cli::Command& pypi = get.AddCommand({
      .use = "pypi",
      .short_text = "Download files required to run Kavel Wendry in an air-gapped environment",
      .example = kExample,
      .run = runGetPyPI,
  });
  cli::FlagSet& flags = pypi.flags();
  if (TestFlagsEnabled()) {
    flags.String("ending-snapshot", &options.ending_snapshot, "",
                 "Optional. The last snapshot date for the downloads. Expected format: YYYY-MM-DD.");
  }
  AddGetFlags(pypi, options.base_url,
              {.zelv_version = ZelvVersionHelp(),
               .dryrun = kDryrunHelpOptional,
               .concurrency = kConcurrencyHelp,
               .retries = kRetriesVulnerabilityDBHelp});
  flags.String("file-in", &options.file_in, "", kFileInHelp);
  // Resolution defaults to on, so --allow-unresolved is accepted without setting it.
  flags.Bool("resolve-dependencies", &options.resolve_dependencies, true, kResolveHelp);
  flags.Bool("allow-unresolved", &options.allow_unresolved, false, kAllowUnresolvedHelp);
  // Registered though hidden, so a given value reaches runGetPyPI, which refuses any non-empty
  // one.
  flags.String("starting-snapshot", &options.starting_snapshot, "",
               "Optional. The starting snapshot date for the downloads. Expected format: YYYY-MM-DD.")
      .Hide();
}

}  // namespace cmd
