#include "cmd/zelv-offline-downloader/get_pypi/pypi.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_catalog.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_filter.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_resolution_record.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_subset.hpp"
#include "cmd/zelv-offline-downloader/get_vulns/vulns.hpp"
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/manifest_fetch.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/getshared/staging.hpp"
#include "cmd/zelv-offline-downloader/pypiresolution/resolve_requirements.hpp"
#include "cmd/zelv-offline-downloader/reqspec/pypi.hpp"
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"
#include "context/context.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "pyresolve/union.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/pypirsf/file.hpp"
#include "store/storetypes/pypi_catalogue.hpp"
#include "util/hash.hpp"
#include "util/parallel.hpp"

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

// What the run knows once the requirements file is read: the requirements left
// after the marker step, the target matrix in use (none without resolution
// and --environment lines) and the package-file filter of the file's matrix.
struct PyPIRequest {
  std::string bytes;  // the requirements file as read
  reqspec::ParsedRequirements parsed;
  requirements::EnvironmentMatrix matrix;
  pypiFileFilter filter;
};

// Reads the requirements file and applies its matrix: its warnings and the
// marker lines are printed whatever --quiet says. Nothing when no requirement
// applies to any target environment, which ends the run.
core::Result<std::optional<PyPIRequest>> readRequest(getter::Command& output, const Options& options) {
  // The bytes read are those the run resolves, copies and keys its resolution by.
  CORE_ASSIGN_OR_RETURN(std::string bytes, core::read_file(options.file_in, kMaxDocumentBytes));
  std::istringstream file(bytes);
  // Every value of the target matrix is checked where the file gives it, so
  // that an error names its line and comes before anything is fetched.
  reqspec::PyPIParse parse =
      reqspec::ParsePyPI(file, options.file_in, [&](std::string_view axis, std::string_view value) {
        return checkEnvironmentValue(axis, value, options.resolve_dependencies);
      });
  for (const std::string& warning : parse.warnings) {
    output.Println(warning);
  }
  CORE_ASSIGN_OR_RETURN(reqspec::ParsedRequirements parsed, std::move(parse.parsed));
  const requirements::EnvironmentMatrix parsed_matrix = parsed.EnvMatrix.value_or(requirements::EnvironmentMatrix{});
  auto filter = newPyPIFileFilter(parsed_matrix);
  if (!filter) {
    return core::fail(core::wrapf(filter.error(), "{}: {}", options.file_in, filter.error()));
  }
  // Resolution needs target environments; the default ones do not narrow the
  // package files, since the filter comes from the file's own matrix.
  requirements::EnvironmentMatrix matrix =
      parsed_matrix.empty() && options.resolve_dependencies ? pyresolve::DefaultMatrix() : parsed_matrix;
  if (!matrix.empty() && !parsed.Reqs.empty()) {
    pypiresolution::MarkerExclusion applicable = pypiresolution::dropMarkerExcluded(parsed.Reqs, matrix);
    for (const std::string& message : applicable.messages) {
      output.Println(message);
    }
    if (applicable.reqs.empty()) {
      output.Println(fmt::format("No packages to download: every requirement in {} was skipped because its marker "
                                 "matches none of the target environments\n",
                                 options.file_in));
      return std::nullopt;
    }
    parsed.Reqs = std::move(applicable.reqs);
  }
  return PyPIRequest{.bytes = std::move(bytes),
                     .parsed = std::move(parsed),
                     .matrix = std::move(matrix),
                     .filter = *std::move(filter)};
}

// Catalogues narrowed at a time: read and rewritten concurrently, and held in
// memory together.
constexpr std::size_t kCatalogueWindow = 64;

// The failures that fail the run once every batch has run.
using Failures = std::vector<core::Error>;

// The run once the requirements are read and the prelude has made the shared
// directories: the manifest, the snapshot file narrowed to what the
// requirements keep, the catalogues and package files of the kept releases.
class GetPyPI {
 public:
  GetPyPI(getter::Command& output, PyPIRequest request, std::string distros_schema)
      : options_(GetOptions()),
        output_(output),
        say_(output, options_.quiet),
        request_(std::move(request)),
        distros_schema_(std::move(distros_schema)),
        pypi_(fs::path(options_.destination) / "pypi") {}

  core::Status Run() {
    const fs::path manifest = pypi_ / "manifest" / "v2";
    for (const fs::path& dir : {pypi_, pypi_ / "index_json_v2", pypi_ / "packages", manifest}) {
      CORE_TRY(getter::MakeDirectories(dir, 0700));
    }
    getter::Downloader& engine = initDownloader();
    CORE_TRY(downloadDistributions(output_, engine, distros_schema_));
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
    const std::string rsf_name = checkpoint + ".rsf";
    const std::string sidecar_name = rsf_name + ".sha256.txt";
    const std::string requirements_name = rsf_name + ".requirements.txt";
    const std::string resolution_name = rsf_name + ".resolution.json";
    const std::string staged = (staging.dir() / rsf_name).string();
    CORE_TRY(downloadAndVerifyChecksummedRSF(engine, url(manifest_url + "/rsf/" + rsf_name),
                                             url(manifest_url + "/rsf/" + sidecar_name), staging.dir().string(),
                                             options_.retries));
    say_("Checkpoint downloads complete");

    if (request_.parsed.Reqs.empty()) {
      output_.Println(fmt::format("No packages found in {}\n", options_.file_in));
      return staging.Commit({requirements_name, resolution_name, sidecar_name, rsf_name});
    }
    CORE_TRY(getter::WriteFileAtomically(staging.dir() / requirements_name, request_.bytes, 0666));
    requirements::Requirements kept = request_.parsed.Reqs;
    if (options_.resolve_dependencies) {
      CORE_ASSIGN_OR_RETURN(
          kept, resolve(rsf_dir / resolution_name, staging.dir() / sidecar_name, staged, checkpoint));
    }
    CORE_ASSIGN_OR_RETURN(std::vector<rsftypes::FullPackageRecordPyPI> records,
                          fullManifestSnapshots(staged, kept, output_, options_.verbose));
    CORE_ASSIGN_OR_RETURN(const std::vector<Artifact> catalogues, catalogueArtifacts(records));
    // The checkpoint as published moves aside within the staging directory,
    // which goes at the end of the run; the subset takes its name there.
    for (const std::string& name : {sidecar_name, rsf_name}) {
      CORE_TRY(renameStaged(staging.dir() / name, staging.dir() / (name + ".original")));
    }
    CORE_TRY(regenRSF(staged + ".original", staged, std::move(records)));

    Failures failures;
    CORE_ASSIGN_OR_RETURN(const auto absent, downloadCatalogues(engine, catalogues, kept, failures));
    CORE_ASSIGN_OR_RETURN(const std::vector<getter::Download> files,
                          narrowCatalogues(catalogues, kept, absent, failures));
    CORE_TRY(stageResolution(rsf_dir / resolution_name, staging.dir() / resolution_name));
    CORE_TRY(downloadPackageFiles(engine, files, failures));
    if (auto joined = core::join(std::move(failures))) {
      return core::fail(*joined);
    }
    CORE_TRY(staging.Commit({requirements_name, resolution_name, sidecar_name, rsf_name}));
    CORE_TRY(downloadVulns(output_, engine, options_.base_url,
                           (fs::path(options_.destination) / "vulns").string(), options_.dry_run, {"pypi"}));
    return saveOfflineVersion("pypi", "v2/" + major, options_.dry_run);
  }

 private:
  std::string url(std::string_view path) const { return options_.base_url + std::string(path); }

  static core::Status renameStaged(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
      return core::fail(getter::SystemError("rename", from, error.value()));
    }
    return {};
  }

  // The key of this run's resolution; none when the program cannot tell
  // itself apart from another build, which then resolves afresh every time.
  core::Result<std::optional<std::string>> resolutionKey(const fs::path& sidecar) const {
    const std::optional<std::string> program = pypiProgramIdentity();
    if (!program) {
      return std::nullopt;
    }
    CORE_ASSIGN_OR_RETURN(const std::string checkpoint_sha256, readSha256Sidecar(sidecar));
    return pypiResolutionKey({.checkpoint_sha256 = checkpoint_sha256,
                              .requirements = request_.bytes,
                              .matrix = request_.matrix,
                              .no_wheel_tags = request_.parsed.NoWheelTags,
                              .allow_unresolved = options_.allow_unresolved,
                              .program = *program});
  }

  // The pins of every cell of the matrix over the staged checkpoint, or those
  // of the last run, with its catalogue listings, when nothing they depend on
  // has changed; the record of the resolution is kept for the next run. The
  // resolution's warnings are printed whatever --quiet says.
  core::Result<requirements::Requirements> resolve(const fs::path& last_record, const fs::path& sidecar,
                                                   const std::string& rsf, const std::string& checkpoint) {
    say_(fmt::format("Resolving dependencies for {} target environments", requirements::Cells(request_.matrix).size()));
    CORE_ASSIGN_OR_RETURN(const std::optional<std::string> key, resolutionKey(sidecar));
    std::optional<pypiKeptResolution> resolution = key ? readPyPIResolution(last_record) : std::nullopt;
    if (resolution && resolution->key == *key) {
      resolution_reused_ = true;
      if (options_.verbose) {
        output_.Println(
            "Reusing the dependency resolution of the last run: nothing it depends on has changed");
      }
      for (const std::string& warning : resolution->warnings) {
        output_.Println(warning);
      }
    } else {
      resolution.emplace();
      CORE_ASSIGN_OR_RETURN(resolution->pins, resolveCells(rsf, checkpoint, resolution->warnings));
      resolution->key = key.value_or("");
    }
    say_(fmt::format("Resolved {} packages", resolution->pins.size()));
    requirements::Requirements pins = resolution->pins;
    if (key) {
      resolution_ = std::move(resolution);
    }
    return pins;
  }

  // Stages the record of the resolution and of the catalogues narrowed under
  // it, when the run has one. A record that would say what the last one says
  // is staged as a second link to it: committing that link leaves the last
  // record in place, without encoding thousands of file entries again.
  core::Status stageResolution(const fs::path& last_record, const fs::path& staged_record) const {
    if (!resolution_) {
      return {};
    }
    if (record_unchanged_ && ::link(last_record.c_str(), staged_record.c_str()) == 0) {
      return {};
    }
    if (const std::optional<std::string> record = encodePyPIResolution(*resolution_)) {
      CORE_TRY(getter::WriteFileAtomically(staged_record, *record, 0666));
    }
    return {};
  }

  // Resolves every cell of the matrix over the checkpoint at `rsf`; the
  // warnings are printed, and kept in `warnings`.
  core::Result<requirements::Requirements> resolveCells(const std::string& rsf, const std::string& checkpoint,
                                                        std::vector<std::string>& warnings) {
    auto file = pyresolver::pypirsf::File::Open(rsf);
    if (!file) {
      return core::fail(core::wrapf(file.error(), "could not read the checkpoint for dependency resolution: {}",
                                    file.error()));
    }
    auto index = pyresolver::index::RSFIndex::New(file->get(), "checkpoint " + checkpoint);
    if (!index) {
      return core::fail(index.error());
    }
    pypiresolution::PyPIResolution resolution = pypiresolution::resolvePyPIRequirements(
        context::Context{}, request_.parsed.Reqs, request_.matrix, **index, request_.parsed.NoWheelTags,
        options_.allow_unresolved);
    index->reset();
    // Only read from: a failure to close changes nothing of what was read.
    (void)(*file)->Close();
    for (const std::string& warning : resolution.warnings) {
      output_.Println(warning);
    }
    warnings = std::move(resolution.warnings);
    return std::move(resolution.pins);
  }

  // One catalogue per kept record and snapshot element, in their order.
  core::Result<std::vector<Artifact>> catalogueArtifacts(
      const std::vector<rsftypes::FullPackageRecordPyPI>& records) const {
    std::vector<Artifact> artifacts;
    for (const rsftypes::FullPackageRecordPyPI& record : records) {
      CORE_TRY(checkServiceName(record.CanonicalName, "the checkpoint's snapshot file"));
      const fs::path dir = pypi_ / "index_json_v2" / record.CanonicalName;
      for (const rsftypes::FullManifestSnapshotPyPI& element : record.Snapshots) {
        const std::string file = element.Snapshot + ".json";
        artifacts.push_back({.Name = record.CanonicalName,
                             .FileName = file,
                             .Dir = dir.string(),
                             .URL = url(fmt::format("/pypi/index_json_v2/{}/{}", record.CanonicalName, file))});
      }
    }
    return artifacts;
  }

  // The specifier a kept project's releases are narrowed to.
  static std::string_view specsOf(const requirements::Requirements& kept, std::string_view name) {
    const auto found = kept.find(name);
    return found == kept.end() ? std::string_view() : std::string_view(found->second.Specs);
  }

  // Every catalogue, in one batch into the catalogue directory, each under
  // <project>/<snapshot>.json: the projects' catalogues are fetched side by
  // side at the run's concurrency, not one project's after another's. Returns
  // the catalogues (their paths) that did not arrive; other failures are added
  // to `failures`. A local failure that stopped the batch ends the run.
  core::Result<std::map<std::string, getter::FileStatus>> downloadCatalogues(
      getter::Downloader& engine, const std::vector<Artifact>& catalogues,
      const requirements::Requirements& kept, Failures& failures) {
    // Project directory -> project, and the key that keeps its narrowed
    // catalogues current only for the same selection.
    std::map<std::string, std::pair<std::string, std::string>> projects;
    std::vector<getter::Download> requests;
    for (const Artifact& artifact : catalogues) {
      auto [project, added] = projects.try_emplace(artifact.Dir);
      if (added) {
        CORE_TRY(getter::MakeDirectories(artifact.Dir, 0700));
        project->second = {artifact.Name,
                           pypiCatalogSelectionKey(specsOf(kept, artifact.Name), request_.matrix,
                                                   request_.parsed.NoWheelTags)};
      }
      requests.push_back({.URL = artifact.URL,
                          .FileName = artifact.Name + "/" + artifact.FileName,
                          .SelectionKey = project->second.second,
                          .MaxBytes = kMaxDocumentBytes});
    }
    std::map<std::string, getter::FileStatus> absent;
    if (requests.empty()) {
      return absent;
    }
    for (const auto& [dir, project] : projects) {
      say_("Downloading snapshot json files for " + project.first);
    }
    const auto outcome = runBatch(output_, engine, requests, pypi_ / "index_json_v2");
    if (!outcome) {
      return core::fail(outcome.error());
    }
    // Each failure is listed once: those that fail the run when it ends, the
    // others here.
    if (auto failed = failuresBesidesNotFound(outcome); !failed) {
      failures.push_back(failed.error());
    } else if (auto missing = getter::Failures(outcome); !missing) {
      say_("Some errors occurred during download: " + missing.error().message());
    }
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
      if (const getter::FileStatus status = outcome->files[i].status;
          status == getter::FileStatus::kNotFound || status == getter::FileStatus::kFailed) {
        absent.emplace((fs::path(catalogues[i].Dir) / catalogues[i].FileName).string(), status);
      }
    }
    for (const auto& [dir, project] : projects) {
      say_(fmt::format("Snapshot json files downloads for {} complete", project.first));
    }
    return absent;
  }

  // A catalogue read for narrowing, and the digest of its bytes.
  struct ReadCatalogue {
    std::string sha256;
    core::Result<pypiSpecifiedCatalog> catalogue;
  };

  static ReadCatalogue readCatalogue(const fs::path& path, std::string_view specs) {
    ReadCatalogue read;
    auto content = core::read_file(path, kMaxDocumentBytes);
    if (!content) {
      read.catalogue = std::unexpected(content.error());
      return read;
    }
    read.sha256 = util::Sha256Hex(*content);
    read.catalogue = readSpecifiedPyPICatalog(*content, specs);
    if (!read.catalogue) read.catalogue = core::fail(core::InFile(path.string(), read.catalogue.error()));
    return read;
  }

  // For each catalogue, the last run's listing of it when its bytes are still
  // the ones listed. Every listed catalogue is hashed in one concurrent pass
  // (one whose bytes changed is read again with its window): a rerun that
  // changed nothing reads none as JSON and starts its threads once.
  static std::vector<pypiListedCatalogue*> unchangedListings(const std::vector<Artifact>& catalogues,
                                                            std::map<std::string, pypiListedCatalogue>& last) {
    std::vector<pypiListedCatalogue*> unchanged(catalogues.size(), nullptr);
    if (last.empty()) {
      return unchanged;
    }
    util::ForEachConcurrently(catalogues.size(), [&](std::size_t i) {
      const auto found = last.find(catalogueKey(catalogues[i]));
      if (found == last.end()) {
        return;
      }
      auto content = core::read_file(cataloguePath(catalogues[i]), kMaxDocumentBytes);
      if (content && util::Sha256Hex(*content) == found->second.sha256) {
        unchanged[i] = &found->second;
      }
    });
    return unchanged;
  }

  static fs::path cataloguePath(const Artifact& catalogue) { return fs::path(catalogue.Dir) / catalogue.FileName; }
  // The catalogue's path below the catalogue directory.
  static std::string catalogueKey(const Artifact& catalogue) { return catalogue.Name + "/" + catalogue.FileName; }

  // Writes a narrowed catalogue over its file: the SHA-256 of what it wrote,
  // or the start of the line that tells the failure and the failure.
  static std::expected<std::string, std::pair<std::string_view, core::Error>> rewriteCatalogue(
      storetypes::PyPIPackageJSONRecord& catalogue, const fs::path& path) {
    repairRewrittenPyPICatalog(catalogue);
    auto json = catalogue.MarshalJSON();
    if (!json) {
      return std::unexpected(std::pair("Failed to transform json: ", json.error()));
    }
    if (auto written = getter::WriteFileAtomically(path, *json, 0640); !written) {
      return std::unexpected(std::pair("Failed to save json: ", written.error()));
    }
    return util::Sha256Hex(*json);
  }

  // Narrows each catalogue to its project's specifier and the file filter,
  // rewriting it when that changed it, and returns the package files to fetch,
  // each digest once. A catalogue whose bytes the last run's record lists is
  // already narrowed: its listed files are taken without reading it as JSON.
  // A catalogue that did not arrive is skipped (one the service does not have
  // with a line); one that cannot be read or rewritten fails the run at its
  // end. Catalogues are read and rewritten on several threads, a window of
  // them at a time; the narrowing, which decides the catalogue each file is
  // fetched for, and the lines keep the catalogues' order. What each narrowed
  // catalogue lists goes into the run's record.
  core::Result<std::vector<getter::Download>> narrowCatalogues(const std::vector<Artifact>& catalogues,
                                                              const requirements::Requirements& kept,
                                                              const std::map<std::string, getter::FileStatus>& absent,
                                                              Failures& failures) {
    pypiNarrowingState state;
    std::vector<getter::Download> files;
    std::map<std::string, pypiListedCatalogue> last =
        resolution_ ? std::exchange(resolution_->catalogues, {})
                    : std::map<std::string, pypiListedCatalogue>{};
    const std::vector<pypiListedCatalogue*> unchanged = unchangedListings(catalogues, last);
    std::map<std::string, pypiListedCatalogue> listed;
    bool every_listing_recorded = true;  // every catalogue's files came from the last record
    for (std::size_t start = 0; start < catalogues.size(); start += kCatalogueWindow) {
      const std::span<const Artifact> window =
          std::span(catalogues).subspan(start, std::min(kCatalogueWindow, catalogues.size() - start));
      const auto pathOf = [&](std::size_t i) { return cataloguePath(window[i]); };
      const auto keyOf = [&](std::size_t i) { return catalogueKey(window[i]); };
      std::vector<std::size_t> to_read;  // the window's catalogues no listing stands for
      for (std::size_t i = 0; i < window.size(); ++i) {
        if (unchanged[start + i] == nullptr) to_read.push_back(i);
      }
      std::vector<ReadCatalogue> read(window.size());
      util::ForEachConcurrently(to_read.size(), [&](std::size_t k) {
        const std::size_t i = to_read[k];
        read[i] = readCatalogue(pathOf(i), specsOf(kept, window[i].Name));
      });

      const auto schedule = [&](std::span<const pypiPackageFile> scheduled) {
        for (const pypiPackageFile& file : scheduled) {
          files.push_back(pypiPackageFileDownload(options_.base_url, file));
        }
      };
      std::vector<std::size_t> changed;
      for (std::size_t i = 0; i < window.size(); ++i) {
        if (pypiListedCatalogue* const listing = unchanged[start + i]) {
          schedule(schedulePyPIListedFiles(listing->files, state));
          listed.emplace(keyOf(i), std::move(*listing));
          continue;
        }
        every_listing_recorded = false;
        if (!read[i].catalogue) {
          const auto fetch = absent.find(pathOf(i).string());
          if (fetch == absent.end()) {
            failures.push_back(read[i].catalogue.error());
          } else if (fetch->second == getter::FileStatus::kNotFound) {
            say_("Some errors occurred during download: " + read[i].catalogue.error().message());
          }  // else its download failure is among the failures already
          continue;
        }
        pypiSpecifiedCatalog& catalogue = *read[i].catalogue;
        CORE_ASSIGN_OR_RETURN(
            const pypiNarrowing narrowed,
            narrowPyPICatalog(catalogue.catalog, window[i].Name, specsOf(kept, window[i].Name),
                              request_.filter, state, output_, options_.quiet));
        schedule(narrowed.downloads);
        if (narrowed.changed || catalogue.releasesDropped) {
          changed.push_back(i);
        } else {
          listed.emplace(keyOf(i), pypiListedCatalogue{read[i].sha256, pypiListedFiles(catalogue.catalog)});
        }
      }

      std::vector<std::expected<std::string, std::pair<std::string_view, core::Error>>> rewritten(
          changed.size());
      util::ForEachConcurrently(changed.size(), [&](std::size_t k) {
        rewritten[k] = rewriteCatalogue(read[changed[k]].catalogue->catalog, pathOf(changed[k]));
      });
      for (std::size_t k = 0; k < changed.size(); ++k) {
        if (!rewritten[k]) {
          say_(std::string(rewritten[k].error().first) + rewritten[k].error().second.message());
          failures.push_back(std::move(rewritten[k].error().second));
          continue;
        }
        listed.emplace(keyOf(changed[k]),
                       pypiListedCatalogue{*std::move(rewritten[k]),
                                           pypiListedFiles(read[changed[k]].catalogue->catalog)});
      }
    }
    if (resolution_) {
      record_unchanged_ = resolution_reused_ && every_listing_recorded && listed.size() == last.size();
      resolution_->catalogues = std::move(listed);
    }
    if (state.skipped > 0) {
      output_.Println(fmt::format("Environment narrowing skipped {} of {} package files for the requested environments",
                                  state.skipped, state.considered));
    }
    return files;
  }

  // The package files; those the service does not have are reported, other
  // failures fail the run. A local failure that stopped the batch ends it.
  core::Status downloadPackageFiles(getter::Downloader& engine, const std::vector<getter::Download>& files,
                                    Failures& failures) {
    if (options_.dry_run) {
      say_(fmt::format("Downloading {} package files for the snapshot", files.size()));
      return {};
    }
    say_("Downloading package files for the snapshot");
    // A package file's name holds the SHA-256 of its bytes: one in place is
    // current, so a rerun with the cache on does not ask the service about it.
    // One whose catalogue gives its size goes to the engine all the same,
    // which compares that size without a request: the directory is listed only
    // when some file has no size.
    const fs::path dir = pypi_ / "packages";
    const bool some_unsized = std::ranges::any_of(files, [](const getter::Download& file) { return file.Size < 0; });
    const bool list_directory = options_.cache && some_unsized;
    std::vector<getter::Download> missing;
    if (list_directory) {
      const std::unordered_set<std::string> present = namesIn(dir);
      for (const getter::Download& file : files) {
        if (file.Size >= 0 || !present.contains(file.FileName)) missing.push_back(file);
      }
    }
    const auto outcome = runBatch(output_, engine, list_directory ? missing : files, dir);
    if (!outcome) {
      return core::fail(outcome.error());
    }
    // Each failure is listed once: those that fail the run when it ends, the others here.
    if (auto failed = failuresBesidesNotFound(outcome); !failed) {
      failures.push_back(failed.error());
    } else if (auto not_found = getter::Failures(outcome); !not_found) {
      say_("Package downloads complete with some errors: " + not_found.error().message());
    } else {
      say_("Package downloads complete");
    }
    return {};
  }

  const Options& options_;
  getter::Command& output_;
  const Say say_;
  const PyPIRequest request_;
  const std::string distros_schema_;
  const fs::path pypi_;  // <destination>/pypi
  // The resolution of a run that keeps its record, and the catalogues narrowed
  // under it: on entry to the narrowing those of the last run, when it is
  // reused.
  std::optional<pypiKeptResolution> resolution_;
  bool resolution_reused_ = false;  // resolution_ is the last run's
  bool record_unchanged_ = false;   // and so is every catalogue listing in it
};

core::Status runGetPyPI(cli::Command& command, const std::vector<std::string>& args) {
  if (!args.empty()) {
    return core::fail("unexpected argument {}: write boolean flags with =, for example --resolve-dependencies=false",
                      core::quote(args.front()));
  }
  const Options& options = GetOptions();
  CommandOutput output(command);
  std::optional<PyPIRequest> request;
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
                       if (!options.ending_snapshot.empty()) {
                         CORE_TRY(snapshotBound(options.ending_snapshot, "ending"));
                       }
                       return {};
                     }},
          .server_kind = manifest::KindPyPI,
          .before_tree = [&]() -> core::Result<bool> {
            CORE_ASSIGN_OR_RETURN(request, readRequest(output, options));
            return request.has_value();
          },
      }));
  if (run.finished) {
    return {};
  }
  return GetPyPI(output, std::move(*request), run.distros_schema).Run();
}

}  // namespace

void RegisterGetPyPI(cli::Command& get) {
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
  flags.Bool("resolve-dependencies", &options.resolve_dependencies, true, kResolveHelp);
  flags.Bool("allow-unresolved", &options.allow_unresolved, false, kAllowUnresolvedHelp);
  flags.String("starting-snapshot", &options.starting_snapshot, "",
               "Optional. The starting snapshot date for the downloads. Expected format: YYYY-MM-DD.")
      .Hide();
}

}  // namespace cmd
