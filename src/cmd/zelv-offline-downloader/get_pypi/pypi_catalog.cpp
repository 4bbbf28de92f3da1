/*
 * Turns a project's PyPI JSON catalogue into the files to fetch for one run.
 * readSpecifiedPyPICatalog parses it keeping only versions the specs admit; narrowPyPICatalog then
 * drops refused releases and unusable files and schedules downloads. The pypiNarrowingState passed
 * between calls counts files and remembers scheduled digests, so a digest is fetched once however
 * many releases or calls list it. After narrowing, repairRewrittenPyPICatalog brings the stored
 * release order and latest-version info back in line with the remaining releases.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_catalog.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>
#include <set>

#include "cmd/zelv-offline-downloader/get_pypi/pypi_specs.hpp"
#include "util/safepath.hpp"

namespace cmd {

namespace {

using storetypes::PyPIDistributionRecord;
using Releases = std::map<std::string, std::vector<PyPIDistributionRecord>>;

// Returns an empty view when the record has no "sha256" digest; the view points into the record,
// so it is valid only while that record lives.
std::string_view sha256Of(const PyPIDistributionRecord& file) {
  const auto found = file.Digests.find("sha256");
  return found == file.Digests.end() ? std::string_view() : std::string_view(found->second);
}

// The size the catalogue gives a file, -1 for none (or one no file can have).
std::int64_t listedSize(const PyPIDistributionRecord& file) {
  // A size of 0 counts as unlisted, and so does any value above the int64 maximum (for example
  // 2^63), so callers only ever see a positive size or -1.
  return file.Size > 0 && file.Size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? static_cast<std::int64_t>(file.Size)
             : -1;
}

// A file's name and digest become the name of its package file below the
// destination: a catalogue that names a file otherwise is refused whole.
core::Status checkListedFiles(const Releases& releases, std::string_view project) {
  for (const auto& [version, files] : releases) {
    for (const PyPIDistributionRecord& file : files) {
      const std::string_view sha256 = sha256Of(file);
      // Files without a digest are skipped here because narrowing excludes them anyway; only names
      // that will become path parts are checked.
      if (sha256.empty()) continue;
      for (const std::string_view part : {std::string_view(file.Filename), sha256}) {
        // Both the filename and the digest must each pass as a single path component before
        // anything is stored.
        if (auto checked = util::CheckPathComponent(part); !checked) {
          return core::fail(core::wrapf(checked.error(),
                                        "the catalog of {} lists a file that cannot be stored: {}", project,
                                        checked.error()));
        }
      }
    }
  }
  return {};
}

}  // namespace

core::Result<pypiSpecifiedCatalog> readSpecifiedPyPICatalog(std::string_view json, std::string_view specs) {
  const pypiSpecs admitted(specs);
  bool dropped = false;
  CORE_ASSIGN_OR_RETURN(storetypes::PyPIPackageJSONRecord catalog,
                        storetypes::ParsePyPIPackageJSON(json, [&](std::string_view version) {
                          const bool kept = admitted.admits(version);
                          dropped = dropped || !kept;
                          return kept;
                        }));
  return pypiSpecifiedCatalog{std::move(catalog), dropped};
}

core::Result<pypiNarrowing> narrowPyPICatalog(storetypes::PyPIPackageJSONRecord& catalog,
                                              std::string_view project, std::string_view specs,
                                              const pypiFileFilter& filter, pypiNarrowingState& state,
                                              getter::Command& output, bool quiet) {
  pypiNarrowing narrowed;
  if (!catalog.Releases) return narrowed;
  Releases& releases = *catalog.Releases;
  const pypiSpecs admitted(specs);
  // erase_if returns the number of releases removed, so changed is true only if at least one
  // version fell outside the specs.
  narrowed.changed =
      std::erase_if(releases, [&](const auto& release) { return !admitted.admits(release.first); }) > 0;
  // Runs after the version cut, so a bad name in a refused release does not reject the catalogue.
  CORE_TRY(checkListedFiles(releases, project));
  for (auto release = releases.begin(); release != releases.end();) {
    auto& [version, files] = *release;
    state.considered += static_cast<std::int64_t>(files.size());
    std::set<std::string, std::less<>> dropped;
    for (const PyPIDistributionRecord& file : files) {
      const std::string_view sha256 = sha256Of(file);
      if (sha256.empty()) {
        if (!quiet) {
          output.Println(
              fmt::format("Excluding {} from {}: its catalog entry carries no sha256 digest, so its contents "
                          "cannot be verified",
                          file.Filename, project));
        }
        dropped.insert(file.Filename);
      } else if (!filter.keep(file.Filename)) {
        dropped.insert(file.Filename);
        ++state.skipped;
      } else if (state.scheduledDigests.emplace(sha256).second) {
        narrowed.downloads.push_back({file.Filename, std::string(sha256), listedSize(file)});
      }
    }
    if (dropped.empty()) {
      ++release;
      continue;
    }
    narrowed.changed = true;
    // Every file bearing a dropped name goes, whatever its own digest.
    std::erase_if(files, [&](const PyPIDistributionRecord& file) { return dropped.contains(file.Filename); });
    if (files.empty()) {
      output.Println(fmt::format("Excluding {} {} entirely: none of its files can be staged for this run",
                                 project, version));
      // erase returns the next release, so the loop continues without invalidating the iterator.
      release = releases.erase(release);
      continue;
    }
    ++release;
  }
  return narrowed;
}

std::vector<pypiPackageFile> schedulePyPIListedFiles(std::span<const pypiPackageFile> files,
                                                     pypiNarrowingState& state) {
  std::vector<pypiPackageFile> scheduled;
  for (const pypiPackageFile& file : files) {
    ++state.considered;
    // Every file is counted as considered, but only the first with each digest is returned.
    if (state.scheduledDigests.emplace(file.sha256).second) scheduled.push_back(file);
  }
  return scheduled;
}

std::vector<pypiPackageFile> pypiListedFiles(const storetypes::PyPIPackageJSONRecord& catalog) {
  std::vector<pypiPackageFile> listed;
  if (!catalog.Releases) return listed;
  for (const auto& [version, files] : *catalog.Releases) {
    for (const PyPIDistributionRecord& file : files) {
      // Files without a digest are listed too, with an empty sha256.
      listed.push_back({file.Filename, std::string(sha256Of(file)), listedSize(file)});
    }
  }
  return listed;
}

void repairRewrittenPyPICatalog(storetypes::PyPIPackageJSONRecord& catalog) {
  const std::vector<std::string> order = pypiReleaseOrder(catalog.Releases.value_or(Releases()));
  // The order is replaced only if the catalogue carried one, so an absent order stays absent.
  if (!catalog.ReleasesOrder.empty()) catalog.ReleasesOrder = order;
  // If the stated latest version is no longer the first of the remaining releases, or none remain,
  // its version and upload time are cleared.
  if (catalog.Info && (order.empty() || catalog.Info->Version != order.front())) {
    catalog.Info->Version.clear();
    catalog.Info->UploadTimeIso8601.clear();
  }
}

std::vector<std::string> pypiReleaseOrder(const Releases& releases) {
  return storetypes::ReleasesOrderOf(releases);
}

getter::Download pypiPackageFileDownload(std::string_view base_url, const pypiPackageFile& file) {
  // The download's URL ends in the same key used as its file name, so the stored name and the
  // served path match.
  std::string key = pypiPackageFileKey(file.filename, file.sha256);
  return {.URL = fmt::format("{}/pypi/packages/{}", base_url, key),
          .FileName = std::move(key),
          .Sha256 = file.sha256,
          .Size = file.size};
}

std::string pypiCatalogSelectionKey(std::string_view specs, const requirements::EnvironmentMatrix& matrix,
                                    std::span<const std::string> no_wheel_tags) {
  std::string key(specs);
  if (!matrix.empty()) {
    key += "|environment=";
    // Axes are appended in environmentAxes order rather than map order, which keeps the key
    // stable; for example specs ">=1" with axis a set to x,y gives ">=1|environment=a==x,y;".
    for (const std::string_view axis : requirements::environmentAxes()) {
      if (const auto values = matrix.find(axis); values != matrix.end()) {
        key += fmt::format("{}=={};", axis, fmt::join(values->second, ","));
      }
    }
  }
  if (!no_wheel_tags.empty()) key += fmt::format("|no-wheel-tags={}", fmt::join(no_wheel_tags, ","));
  return key;
}

}  // namespace cmd
