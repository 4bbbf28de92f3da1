/*
 * Implements `validate pypi`. runValidatePyPI checks the flags and server version, then the pypi
 * directory layout, the major version read from manifest/v2, that major's rsf directory and
 * checkpoints.json, the digests of snapshot files that have sidecars, and the distros data.
 * Structural failures return at once; --packages adds a survey in which each problem is printed.
 * That survey reports unknown and incomplete checkpoint files, empty catalogue directories, and,
 * through CatalogueCheck, each advertised file missing from pypi/packages. Those problems together
 * fail the run with ErrDestinationIncomplete only after all of them have been printed.
 */
#include "cmd/zelv-offline-downloader/validate/validate_pypi.hpp"

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_key.hpp"
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/validate/validate.hpp"
#include "core/file.hpp"
#include "manifest/version_check.hpp"
#include "store/storetypes/pypi_catalogue.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

constexpr char kPyPIExample[] =
    "  zelv-offline-downloader validate pypi --destination=[/path/to/destination] --zelv-version=[Kavel "
    "Wendry version]\n"
    "  # validate that PyPI snapshots and packages are present\n"
    "  zelv-offline-downloader validate pypi --destination=/tmp/data --zelv-version=[Kavel Wendry version] "
    "--packages";

// Catalogue and file problems are printed one by one up to this many.
constexpr int kDetailLimit = 20;
// The three files each checkpoint must have under --packages; the resolution record is recognised
// but not required.
constexpr std::string_view kCheckpointFiles[] = {"rsf", "rsf.sha256.txt", "rsf.requirements.txt"};
// The record of the resolution that chose the snapshot file, which get pypi
// keeps for its next run; not needed to serve the mirror.
constexpr std::string_view kResolutionRecord = "rsf.resolution.json";

// The names of the entries of `dir` that are (or are not) directories.
core::Result<std::vector<std::string>> listEntries(const fs::path& dir, bool directories) {
  // An error while opening, stepping or checking an entry ends the loop, and the whole listing
  // becomes an "open" SystemError naming dir. Entry order is whatever the filesystem gives.
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) == directories) {
      names.push_back(it->path().filename().string());
    }
  }
  if (error) {
    return core::fail(getter::SystemError("open", dir, error.value()));
  }
  return names;
}

bool isDecimal(std::string_view text) {
  // Parsed as unsigned long long: "1717200000" passes, while "17a", "", "-1" and a value beyond
  // that type's range do not.
  unsigned long long ignored = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ignored);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Every file a catalogue advertises must be in pypi/packages under its key.
class CatalogueCheck {
 public:
  // LoadPresent must run before any Check, since Check looks file keys up in present_. Finish is
  // called once after the last Check.
  CatalogueCheck(getter::Command& output, fs::path packages) : output_(output), packages_(std::move(packages)) {}

  core::Status LoadPresent() {
    // Only non-directory entries of pypi/packages count as stored files.
    CORE_ASSIGN_OR_RETURN(const std::vector<std::string> files, listEntries(packages_, false));
    present_.insert(files.begin(), files.end());
    return {};
  }

  void Check(const fs::path& path, std::string_view project, std::string_view content) {
    // A catalogue that does not parse counts as unreadable and advertises nothing; one without
    // Releases is skipped silently.
    auto catalogue = storetypes::ParsePyPIPackageJSON(content);
    if (!catalogue) {
      report(fmt::format("The catalog '{}' could not be read: {}", path.string(), catalogue.error()));
      ++unreadable_;
      return;
    }
    if (!catalogue->Releases) {
      return;
    }
    for (const auto& [version, files] : *catalogue->Releases) {
      for (const storetypes::PyPIDistributionRecord& file : files) {
        // Every listed file counts as advertised, including a file without a digest and the same
        // file listed twice.
        ++advertised_;
        const auto digest = file.Digests.find("sha256");
        if (digest == file.Digests.end() || digest->second.empty()) {
          report(fmt::format("The file '{}' of {} {} has no sha256 digest, so it cannot be served", file.Filename,
                             project, version));
          ++missing_;
        } else if (!present_.contains(pypiPackageFileKey(file.Filename, digest->second))) {
          report(fmt::format("The file '{}' of {} {} is listed in the package index but is not in {}",
                             file.Filename, project, version, packages_.string()));
          ++missing_;
        }
      }
    }
  }

  // The summary lines; the number of problems.
  int Finish() {
    // Example: 25 missing files and 1 unreadable catalogue give 26 reports. 20 are printed, then
    // "...and 6 more.".
    if (reported_ > kDetailLimit) {
      output_.Println(fmt::format("...and {} more.", reported_ - kDetailLimit));
    }
    if (unreadable_ > 0) {
      output_.Println(fmt::format("{} package index files could not be read.", unreadable_));
    }
    if (missing_ > 0) {
      output_.Println(fmt::format(
          "{} of the {} files the package index advertises cannot be served. Installing them will fail.", missing_,
          advertised_));
    } else if (unreadable_ == 0) {
      output_.Println(fmt::format("Found all {} files the package index advertises", advertised_));
    }
    return missing_ + unreadable_;
  }

 private:
  // Every report is counted, but only the first kDetailLimit are printed, so Finish can say how
  // many were held back.
  void report(std::string line) {
    if (reported_ < kDetailLimit) {
      output_.Println(line);
    }
    ++reported_;
  }

  getter::Command& output_;
  const fs::path packages_;
  // The names found in pypi/packages by LoadPresent.
  std::set<std::string, std::less<>> present_;
  int reported_ = 0;
  int missing_ = 0;
  int unreadable_ = 0;
  int advertised_ = 0;
};

core::Result<int> validatePyPICatalogsAgainstPackages(getter::Command& output, const fs::path& pypi,
                                                       const fs::path& catalogues) {
  CatalogueCheck check(output, pypi / "packages");
  CORE_TRY(check.LoadPresent());
  CORE_ASSIGN_OR_RETURN(const std::vector<std::string> projects, listEntries(catalogues, true));
  for (const std::string& project : projects) {
    const fs::path dir = catalogues / project;
    CORE_ASSIGN_OR_RETURN(const std::vector<std::string> files, listEntries(dir, false));
    for (const std::string& file : files) {
      // A catalogue that cannot be read from disk aborts the whole check, unlike one that reads
      // but does not parse.
      CORE_ASSIGN_OR_RETURN(const std::string content, core::read_file(dir / file, kMaxDocumentBytes));
      check.Check(dir / file, project, content);
    }
  }
  return check.Finish();
}

// The id of a checkpoint file of the rsf directory ("<id>.<suffix>" with a
// decimal id and a known suffix, the resolution record's included) and its
// suffix; none for any other name.
std::optional<std::pair<std::string_view, std::string_view>> checkpointFile(std::string_view name) {
  // The split is at the first dot. "1717200000.rsf.sha256.txt" gives ("1717200000",
  // "rsf.sha256.txt"), while "1717200000.rsf.original" and "notes.txt" give none.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || !isDecimal(name.substr(0, dot))) {
    return std::nullopt;
  }
  const std::string_view suffix = name.substr(dot + 1);
  if (suffix != kResolutionRecord &&
      std::ranges::find(kCheckpointFiles, suffix) == std::end(kCheckpointFiles)) {
    return std::nullopt;
  }
  return std::pair(name.substr(0, dot), suffix);
}

// Each snapshot file that has its sidecar beside it must match the digest the
// sidecar holds, so that a file changed or cut short is not carried across.
core::Status checkSnapshotFiles(const fs::path& rsf_dir) {
  // Sorting lets binary_search find each sidecar among the names.
  CORE_ASSIGN_OR_RETURN(std::vector<std::string> names, listEntries(rsf_dir, false));
  std::ranges::sort(names);
  for (const std::string& name : names) {
    const auto file = checkpointFile(name);
    if (!file || file->second != "rsf") {
      continue;
    }
    const fs::path sidecar = rsf_dir / (name + ".sha256.txt");
    // A snapshot without a sidecar is not checked here; under --packages it is reported as a
    // checkpoint missing that file.
    if (!std::ranges::binary_search(names, sidecar.filename().string())) {
      continue;
    }
    CORE_ASSIGN_OR_RETURN(const std::string digest, readSha256Sidecar(sidecar));
    // The first mismatch ends the run; later snapshot files are not checked.
    CORE_ASSIGN_OR_RETURN(const bool matches, verifyLocalRSF((rsf_dir / name).string(), digest));
    if (!matches) {
      return core::fail("the snapshot file {} does not match the SHA-256 in {}: it was changed or cut short",
                        (rsf_dir / name).string(), sidecar.string());
    }
  }
  return {};
}

core::Status validatePyPIDirectories(const fs::path& destination, std::string_view manifest_version) {
  const fs::path pypi = destination / "pypi";
  // Checked in this order, and the first missing one stops the loop.
  for (const fs::path& dir : {pypi, pypi / "index_json_v2", pypi / "packages", pypi / "manifest" / manifest_version}) {
    CORE_TRY(validateDir(dir.string()));
  }
  return {};
}

// The checkpoint files of the rsf directory, and its lines for unknown files;
// the number of checkpoints seen, or none.
core::Result<int> checkCheckpointFiles(getter::Command& output, const fs::path& rsf_dir, int& problems) {
  // problems is increased for each missing checkpoint file. Unknown names are printed but not
  // counted.
  CORE_ASSIGN_OR_RETURN(const std::vector<std::string> names, listEntries(rsf_dir, false));
  std::map<std::string, std::set<std::string, std::less<>>> checkpoints;
  for (const std::string& name : names) {
    const auto file = checkpointFile(name);
    if (!file) {
      output.Println("unknown file " + name);
      continue;
    }
    // The map is ordered by id as a string, so missing-file lines come out in that order.
    checkpoints[std::string(file->first)].emplace(file->second);
  }
  for (const auto& [id, present] : checkpoints) {
    for (const std::string_view suffix : kCheckpointFiles) {
      if (!present.contains(suffix)) {
        // Example: a checkpoint with only its .rsf and its resolution record lacks the sidecar and
        // requirements files, giving two lines and two problems.
        output.Println(fmt::format("The checkpoint '{}' is missing its {}.{} file.", id, id, suffix));
        ++problems;
      }
    }
  }
  return static_cast<int>(checkpoints.size());
}

// Every checkpoint has its three files, every catalogue directory holds a
// catalogue and every file the catalogues list is present.
core::Status validatePackages(getter::Command& output, const fs::path& pypi, const fs::path& rsf_dir) {
  const fs::path catalogues = pypi / "index_json_v2";
  CORE_TRY(validateDir(catalogues.string()));
  int problems = 0;
  CORE_ASSIGN_OR_RETURN(const int checkpoints, checkCheckpointFiles(output, rsf_dir, problems));
  // With no checkpoint files, success is returned before the catalogues are looked at, so empty
  // project directories go unreported.
  if (checkpoints == 0) {
    return {};
  }
  CORE_ASSIGN_OR_RETURN(const std::vector<std::string> projects, listEntries(catalogues, true));
  bool empty_project = false;
  for (const std::string& project : projects) {
    // Turns fs::is_empty's error_code into a Result, so a directory that cannot be opened aborts
    // the check.
    CORE_ASSIGN_OR_RETURN(const bool empty, [&]() -> core::Result<bool> {
      std::error_code error;
      const bool result = fs::is_empty(catalogues / project, error);
      if (error) {
        return core::fail(getter::SystemError("open", catalogues / project, error.value()));
      }
      return result;
    }());
    if (empty) {
      output.Println(fmt::format("The package '{}' has no files", project));
      ++problems;
      empty_project = true;
    }
  }
  // This line appears even when checkpoint files are missing; only an empty project suppresses it.
  if (!empty_project) {
    output.Println("Found all expected packages");
  }
  // The catalogue check runs even after earlier problems, so everything is printed before the run
  // fails.
  CORE_ASSIGN_OR_RETURN(const int catalogue_problems, validatePyPICatalogsAgainstPackages(output, pypi, catalogues));
  if (problems + catalogue_problems > 0) {
    return core::fail(ErrDestinationIncomplete());
  }
  return {};
}

core::Status runValidatePyPI(cli::Command& command) {
  const Options& options = GetOptions();
  if (options.destination.empty()) {
    return core::fail("Please specify the download destination using the --destination flag");
  }
  CORE_TRY(manifest::ServerVersionSupported(options.server_version, manifest::KindPyPI));
  CommandOutput output(command);
  const fs::path destination = options.destination;
  // Layout failures are printed to stdout as well as returned; the later structural checks only
  // return their error.
  if (auto found = validatePyPIDirectories(destination, "v2"); !found) {
    output.Println(found.error().message());
    return found;
  }
  const fs::path manifest_dir = destination / "pypi" / "manifest" / "v2";
  CORE_ASSIGN_OR_RETURN(const std::string major, readMajorVersion(manifest_dir.string()));
  // The major version names the directory under manifest/v2 that holds rsf and checkpoints.json.
  const fs::path rsf_dir = manifest_dir / major / "rsf";
  CORE_TRY(validateDir(rsf_dir.string()));
  CORE_TRY(validateFile((manifest_dir / major / "checkpoints.json").string()));
  // Runs whether or not --packages is given, so a damaged snapshot fails a plain run too.
  CORE_TRY(checkSnapshotFiles(rsf_dir));
  CORE_ASSIGN_OR_RETURN(const std::string schema, distrosVersion(options.server_version));
  CORE_TRY(validateDistros(destination.string(), schema));
  output.Println("Found all expected directories and snapshots");
  if (!options.packages) {
    return {};
  }
  return validatePackages(output, destination / "pypi", rsf_dir);
}

}  // namespace

// The flags write into the shared Options. Only --zelv-version is required by the flag set; an
// empty --destination is rejected in runValidatePyPI.
void RegisterValidatePyPI(cli::Command& validate) {
  Options& options = GetOptions();
  cli::Command& pypi = validate.AddCommand({
      .use = "pypi",
      .short_text = "Validates that all snapshots and directories required to run Kavel Wendry in an "
                    "air-gapped environment "
                    "are present",
      .example = kPyPIExample,
      .run = [](cli::Command& command, const std::vector<std::string>&) { return runValidatePyPI(command); },
  });
  cli::FlagSet& flags = pypi.flags();
  flags.String("destination", &options.destination, "", "The destination to download files.");
  flags.Bool("packages", &options.packages, false, "Optionally validate that all packages are present");
  flags.String("zelv-version", &options.server_version, "", ZelvVersionHelp()).Required();
}

}  // namespace cmd
