#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_filter.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_key.hpp"
#include "core/error.hpp"
#include "requirements/environment.hpp"
#include "store/storetypes/pypi_catalogue.hpp"

// The per-project PyPI catalogues of a narrowed get pypi run: releases cut to
// the project's specifier, files cut to those with a digest that suit the
// target environments, each file chosen for download once per run, and the
// keys under which package files are fetched and stored.
namespace cmd {

// What narrowing carries from one catalogue to the next within a run.
struct pypiNarrowingState {
  std::unordered_set<std::string> scheduledDigests;  // SHA-256 texts already chosen for download
  std::int64_t considered = 0;                       // files of every release that satisfied its specifier
  std::int64_t skipped = 0;                          // of those, files the file filter refused
};

// A package file chosen for download.
struct pypiPackageFile {
  std::string filename;
  std::string sha256;
  std::int64_t size = -1;  // as the catalogue gives it, -1 when it gives none

  friend bool operator==(const pypiPackageFile&, const pypiPackageFile&) = default;
};

struct pypiNarrowing {
  std::vector<pypiPackageFile> downloads;  // in the order met, each digest once per run
  bool changed = false;                    // a release or file was removed
};

// A catalogue read for narrowing: without the releases the specifier refuses.
struct pypiSpecifiedCatalog {
  storetypes::PyPIPackageJSONRecord catalog;
  bool releasesDropped = false;  // the specifier refused a release
};

// Reads catalogue `json`, leaving out as it reads the releases whose version
// `specs` does not admit (they are checked for syntax only): most of a large
// catalogue is never built.
core::Result<pypiSpecifiedCatalog> readSpecifiedPyPICatalog(std::string_view json, std::string_view specs);

// Narrows the catalogue of project `project` in place: releases whose version
// `specs` does not admit go, files without a SHA-256 digest or refused by
// `filter` go, and a release left without files goes; each file whose digest
// is new to `state` is returned for download. Lines go to `output`: the
// missing-digest line unless `quiet`, the line of a release excluded entirely
// always. Fails, changing nothing of `state`, when a listed file name or
// digest cannot be a path component.
core::Result<pypiNarrowing> narrowPyPICatalog(storetypes::PyPIPackageJSONRecord& catalog,
                                              std::string_view project, std::string_view specs,
                                              const pypiFileFilter& filter, pypiNarrowingState& state,
                                              getter::Command& output, bool quiet);

// What narrowing schedules of a catalogue that lists `files`, every one kept:
// each file whose digest is new to `state`, in order.
std::vector<pypiPackageFile> schedulePyPIListedFiles(std::span<const pypiPackageFile> files,
                                                     pypiNarrowingState& state);

// The package files of a narrowed catalogue in the order narrowing meets them:
// what narrowing it again would consider, every one kept.
std::vector<pypiPackageFile> pypiListedFiles(const storetypes::PyPIPackageJSONRecord& catalog);

// After narrowing changed a catalogue: a non-empty "releases_order" becomes
// the order of the remaining releases, and "info"'s version and upload time
// are emptied unless the version is still the newest remaining release.
void repairRewrittenPyPICatalog(storetypes::PyPIPackageJSONRecord& catalog);

// The release versions newest first, versions that are no PEP 440 version last.
std::vector<std::string> pypiReleaseOrder(
    const std::map<std::string, std::vector<storetypes::PyPIDistributionRecord>>& releases);

// The download of a chosen package file: <base_url>/pypi/packages/<key>,
// stored under its key so that a rerun finds it whatever escapes the key
// holds, and checked against the file's digest and size.
getter::Download pypiPackageFileDownload(std::string_view base_url, const pypiPackageFile& file);

// The size-cache selection key of a narrowed catalogue: the project's
// specifier, then, when they are given, the target matrix in use and the
// projects whose wheel tags are ignored, so that a rerun for other targets
// fetches the catalogue again.
std::string pypiCatalogSelectionKey(std::string_view specs, const requirements::EnvironmentMatrix& matrix,
                                    std::span<const std::string> no_wheel_tags);

}  // namespace cmd
