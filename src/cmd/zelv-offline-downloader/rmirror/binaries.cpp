/*
 * Mirrors R package binaries into the destination in two stages. The first stage, fetchCells,
 * builds one cell for each requested R version, distribution and architecture. It keeps only cells
 * the catalogue supports and has a system for, and fetches and parses each cell's index into
 * destination/bindex. The second stage either downloads every binary each index lists, or gives
 * the indexes to the selector and downloads only the closure's chosen builds, regrouped by
 * platform key. Both stages read paths, the base URL and flags from the global options at call
 * time, and a dry run stops after the first stage. Platform keys and index names are checked as
 * single path components before they become directory or file names.
 */
#include "cmd/zelv-offline-downloader/rmirror/binaries.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "jsondec/jsondec.hpp"
#include "util/arch.hpp"
#include "util/escape.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

// One cell as requested: the texts as given, and its platform key.
struct Cell {
  // The platform key from DistroIdentifier; it names the index file and the bin subdirectory, and
  // it is what duplicate cells are detected by.
  std::string key;
  std::string r_version;
  std::string distribution;
  std::string arch;
};

// Reads the quiet flag on every call, so a change to the options takes effect on the next message.
void say(getter::Command& out, std::string_view text) {
  Say(out, GetOptions().quiet)(text);
}

// "<base>/<relative path>" with every path segment escaped.
std::string binaryURL(std::string_view key, std::string_view ash, std::string_view extension) {
  // For example, base "<base>", key "4.4-jammy", ASH "aa1" and extension ".tar.gz" give
  // "<base>/bin/4.4-jammy/aa1.tar.gz" when escaping leaves both segments unchanged.
  return fmt::format("{}/bin/{}/{}{}", GetOptions().base_url, util::EscapePathSegment(key),
                     util::EscapePathSegment(ash), extension);
}

// Outside test mode every ASH is selected; in test mode only ASHs starting with one of the
// prefixes are, so an empty prefix list selects none. With prefixes {"b", "zz"}, "bb2" is kept and
// "aa1" dropped.
bool selectedForTestMode(std::string_view ash) {
  const Options& options = GetOptions();
  if (!options.test_mode) return true;
  return std::ranges::any_of(options.test_mode_download_prefixes,
                             [&](const std::string& prefix) { return ash.starts_with(prefix); });
}

// Fetches one cell's index into destination/bindex, with its size capped at kMaxDocumentBytes; the
// key is escaped for the URL only.
core::Status downloadBindex(getter::Command& out, getter::Downloader& engine, const Cell& cell) {
  const fs::path dir = fs::path(GetOptions().destination) / "bindex";
  CORE_TRY(getter::MakeDirectories(dir, 0700));
  say(out, fmt::format("Downloading binary index for R version {} and distribution {} ({}).", cell.r_version,
                       cell.distribution, cell.arch));
  const std::vector<getter::Download> request = {
      {.URL = fmt::format("{}/{}", GetOptions().base_url, bindexPath(util::EscapePathSegment(cell.key))),
       .MaxBytes = kMaxDocumentBytes}};
  // Any failed index download becomes this function's error, so a missing index ends the whole run
  // in fetchCells.
  CORE_TRY(getter::Failures(runBatch(out, engine, request, dir)));
  say(out, fmt::format("\nBinary index downloads complete for R version {}, distribution {} ({}).\n",
                       cell.r_version, cell.distribution, cell.arch));
  return {};
}

// The cells of the lists that the catalogue supports, each platform key once,
// with their indexes fetched and read.
core::Result<std::vector<std::pair<Cell, BindexResult>>> fetchCells(
    getter::Command& out, getter::Downloader& engine, const std::vector<std::string>& r_versions,
    const std::vector<std::string>& distributions, const std::vector<std::string>& architectures) {
  const auto catalogue = Catalogue();
  CORE_TRY(getter::MakeDirectories(fs::path(GetOptions().destination) / "bindex", 0700));
  std::vector<std::pair<Cell, BindexResult>> cells;
  std::set<std::string> seen;
  for (const std::string& r_version : r_versions) {
    for (const std::string& distribution : distributions) {
      // The supported architectures depend only on the R version and distribution, so they are
      // looked up once per pair.
      const std::vector<std::string> supported = catalogue->SupportedBinArch(r_version, distribution);
      for (const std::string& arch_text : architectures) {
        // An architecture outside the supported list is skipped without a message.
        if (std::ranges::find(supported, arch_text) == supported.end()) continue;
        // The text is parsed only after the support check, and a parse failure ends the whole
        // fetch.
        CORE_ASSIGN_OR_RETURN(const util::Arch arch, util::ParseNewArch(arch_text));
        Cell cell{distros::DistroIdentifier(r_version, distribution, arch), r_version, distribution,
                  arch_text};
        // A supported cell with no system in the catalogue prints a note and is skipped. This
        // check runs before the duplicate check, so a repeated list entry prints the note again.
        if (catalogue->GetSystem(cell.key) == nullptr) {
          say(out, fmt::format("No binary packages to download for R version {}, distribution {} and arch {}",
                               r_version, distribution, arch.String()));
          continue;
        }
        // A repeated key, such as a distribution listed twice, is fetched only once.
        if (!seen.insert(cell.key).second) continue;
        CORE_TRY(util::CheckPathComponent(cell.key));
        CORE_TRY(downloadBindex(out, engine, cell));
        // Reads the file from the same bindexPath under the destination that downloadBindex wrote
        // to.
        CORE_ASSIGN_OR_RETURN(
            BindexResult index,
            readBindexFile((fs::path(GetOptions().destination) / bindexPath(cell.key)).string()));
        // Cells keep loop order: R version, then distribution, then architecture.
        cells.emplace_back(std::move(cell), std::move(index));
      }
    }
  }
  // Returns an empty vector when no requested cell is supported.
  return cells;
}

// Every binary of one cell's index.
core::Status downloadBinary(getter::Command& out, getter::Downloader& engine, const Cell& cell,
                            const BindexResult& index) {
  // An empty manifest prints a note and creates no bin directory for the cell.
  if (index.Manifest.empty()) {
    say(out, fmt::format("No binary files found for R version {} and distribution {} ({}).", cell.r_version,
                         cell.distribution, cell.arch));
    return {};
  }
  const fs::path dir = fs::path(GetOptions().destination) / "bin" / cell.key;
  CORE_TRY(getter::MakeDirectories(dir, 0700));
  const std::string_view extension = binaryExtension(cell.distribution);
  std::vector<getter::Download> requests;
  // Manifest is a std::map, so requests go out in ASH order; ETags are not used here.
  for (const auto& [ash, etag] : index.Manifest) {
    // In test mode this can leave no requests, and the batch then runs with none.
    if (selectedForTestMode(ash)) requests.push_back({.URL = binaryURL(cell.key, ash, extension)});
  }
  say(out, fmt::format("Downloading binary files for R version {} and distribution {} ({}).", cell.r_version,
                       cell.distribution, cell.arch));
  // Any failed download, a missing file included, ends the run.
  CORE_TRY(getter::Failures(runBatch(out, engine, requests, dir)));
  say(out, fmt::format("Binary downloads complete for R version {} and distribution {} ({}).", cell.r_version,
                       cell.distribution, cell.arch));
  return {};
}

// The cells of one R version and distribution, as the closure road asks for
// them: the architectures of its fetched cells in walk order.
struct SupportedCell {
  std::string r_version;
  std::string distribution;
  std::vector<std::string> archs;
};

// Groups cells by (R version, distribution) in first-seen order, with architectures in cell order.
// For example, cells 4.4/jammy/x86_64 and 4.4/windows/x86_64 give two groups with archs {"x86_64"}
// each.
std::vector<SupportedCell> groupCells(const std::vector<std::pair<Cell, BindexResult>>& cells) {
  std::vector<SupportedCell> groups;
  for (const auto& [cell, index] : cells) {
    // Linear search through the groups built so far; a new pair is appended at the end.
    auto group = std::ranges::find_if(groups, [&](const SupportedCell& g) {
      return g.r_version == cell.r_version && g.distribution == cell.distribution;
    });
    if (group == groups.end()) group = groups.insert(groups.end(), {cell.r_version, cell.distribution, {}});
    group->archs.push_back(cell.arch);
  }
  return groups;
}

}  // namespace

std::vector<std::string> binDistros(const distros::DistroList& catalogue) {
  return distros::UniqueDistroBinaryUrl(catalogue.BinariesEnabled());
}

std::string bindexPath(std::string_view platform_key) {
  // The format version is fixed at 3; key "4.4-jammy" gives "bindex/manifest-4.4-jammy-v3.json".
  return fmt::format("bindex/manifest-{}-v{}.json", platform_key, 3);
}

std::string_view binaryExtension(std::string_view distribution) {
  // The comparison is exact and case-sensitive, so "Windows" gets ".tar.gz".
  if (distribution == "macos") return ".tgz";
  if (distribution == "windows") return ".zip";
  return ".tar.gz";
}

core::Result<BindexResult> readBindexFile(const std::string& path) {
  // A read failure, including a missing file, is returned as it is, without the "unable to decode"
  // wrapping.
  CORE_ASSIGN_OR_RETURN(const std::string text, core::read_file(path, kMaxDocumentBytes));
  // Wraps parse and shape errors with the file path, as "unable to decode <path>: <cause>".
  const auto invalid = [&](const core::Error& cause) {
    return core::fail(core::wrapf(cause, "unable to decode {}: {}", path, cause));
  };
  auto document = jsondec::Parse(text);
  if (!document) return invalid(document.error());
  if (auto object = jsondec::ExpectObject(*document, "binary index"); !object) return invalid(object.error());
  BindexResult index;
  if (auto version = jsondec::Get(*document, "version", index.Version); !version)
    return invalid(version.error());
  // The lookup is exact, so a "BINDEX_V2" key is not found and gives an empty manifest.
  const nlohmann::json* manifest = jsondec::Find(*document, "bindex_v2");
  // A missing or null manifest is a valid index with no builds.
  if (manifest == nullptr || manifest->is_null()) return index;
  // Any other non-object value, such as an array, refuses the index.
  if (!manifest->is_object()) return invalid(core::Error("bindex_v2 is not an object"));
  for (const auto& [ash, etag] : manifest->items()) {
    // Every ETag must be a string; a numeric one refuses the whole index.
    if (!etag.is_string()) return invalid(core::errorf("the ETag of {} is not a text", core::quote(ash)));
    // Each ASH becomes a file name, so a name such as ".." or "../x" refuses the whole index
    // before anything is written under bin. The error names the component and the path rather than
    // using the decode wording.
    if (auto checked = util::CheckPathComponent(ash); !checked) {
      return core::fail(core::wrapf(checked.error(), "{} in {}", checked.error(), path));
    }
    index.Manifest.emplace(ash, etag.get<std::string>());
  }
  return index;
}

core::Result<std::map<std::string, BindexResult>> fetchBindexCells(
    getter::Command& out, getter::Downloader& engine, const std::vector<std::string>& r_versions,
    const std::vector<std::string>& distributions, const std::vector<std::string>& architectures) {
  CORE_ASSIGN_OR_RETURN(auto cells, fetchCells(out, engine, r_versions, distributions, architectures));
  std::map<std::string, BindexResult> indexes;
  // Keys are unique because fetchCells already removed duplicates, so emplace drops nothing.
  for (auto& [cell, index] : cells) indexes.emplace(cell.key, std::move(index));
  return indexes;
}

core::Status downloadBinaries(getter::Command& out, getter::Downloader& engine) {
  const Options& options = GetOptions();
  CORE_ASSIGN_OR_RETURN(const auto cells, fetchCells(out, engine, options.r_versions, options.distributions,
                                                     options.architectures));
  // A dry run still downloads and reads every index.
  if (options.dry_run) return {};
  // Cells are handled in fetch order, and the first failure stops the rest.
  for (const auto& [cell, index] : cells) CORE_TRY(downloadBinary(out, engine, cell, index));
  return {};
}

core::Status downloadClosureBinaries(getter::Command& out, getter::Downloader& engine,
                                     const graph::RepoGraph& graph, const std::set<std::string>& names) {
  const Options& options = GetOptions();
  CORE_TRY(getter::MakeDirectories(fs::path(options.destination) / "bindex", 0700));
  // At least one snapshot is needed; the first one returned is pinned below.
  CORE_ASSIGN_OR_RETURN(const std::vector<graph::Snapshot> snapshots, graph.AllSnapshots(1));
  if (snapshots.empty()) return core::fail("downloadClosureBinaries: graph has no snapshots");
  const std::vector<graph::SourceSnapshot> pins = {{graph.Sources().at(1), snapshots.front(), 1}};
  // Maps each option text to its parsed version, so that group texts can be looked up later. A bad
  // text fails here, before any index is fetched.
  std::map<std::string, util::Version> r_versions;
  for (const std::string& text : options.r_versions) {
    auto version = util::ParseNewVersion(text);
    if (!version) {
      return core::fail(
          core::wrapf(version.error(), "unable to parse R version {}: {}", core::quote(text), version.error()));
    }
    r_versions.emplace(text, std::move(*version));
  }
  CORE_ASSIGN_OR_RETURN(const auto cells, fetchCells(out, engine, options.r_versions, options.distributions,
                                                     options.architectures));
  // A dry run stops after the indexes, before any selection.
  if (options.dry_run) return {};
  selector::Availability availability;
  // Gives the selector each fetched cell's manifest, keyed by platform key.
  for (const auto& [cell, index] : cells) availability.emplace(cell.key, index.Manifest);

  std::vector<selector::Artifact> binaries;
  std::map<std::string, int> missing;  // platform key -> versions without a build
  // One selection per (R version, distribution) pair, covering all of its architectures together.
  for (const SupportedCell& group : groupCells(cells)) {
    selector::SelectionSpec spec;
    spec.VersionMode = selector::VersionMode::VersionAllHistory;
    spec.CellRVersions = {r_versions.at(group.r_version)};
    spec.CellDistros = {group.distribution};
    spec.CellArchs = group.archs;
    CORE_ASSIGN_OR_RETURN(selector::BinarySelection selection,
                          selector::SelectClosureBinaries(graph, pins, names, availability, spec));
    std::ranges::move(selection.Artifacts, std::back_inserter(binaries));
    // Each warning counts one version without a build under its platform key. In the tests, jammy
    // lacking b 2.0 gives 1, and windows with an empty index gives 3.
    for (const selector::Warning& warning : selection.Warnings) ++missing[warning.Platform.Key()];
  }
  // Notes are printed in platform-key order because missing is a std::map.
  for (const auto& [key, count] : missing) {
    say(out, fmt::format("Note: {} package versions have no binary for {} and will be installed from source.", count,
                         key));
  }
  return downloadBinaryArtifacts(out, engine, binaries);
}

core::Status downloadBinaryArtifacts(getter::Command& out, getter::Downloader& engine,
                                     const std::vector<selector::Artifact>& binaries) {
  // Holds pointers into binaries, which stays unchanged for the whole loop.
  std::map<std::string, std::vector<const selector::Artifact*>> by_cell;
  for (const selector::Artifact& binary : binaries) by_cell[binary.Platform.Key()].push_back(&binary);
  for (const auto& [key, group] : by_cell) {
    // Every artifact in a group shares the key, so the first one supplies the platform for the
    // messages.
    const selector::Platform& cell = group.front()->Platform;
    // Major and minor only, for example "4.4".
    const std::string r_version = fmt::format("{}.{}", cell.RVersion.Major, cell.RVersion.Minor);
    // The key becomes a directory name, so it is checked before anything is created.
    CORE_TRY(util::CheckPathComponent(key));
    const fs::path dir = fs::path(GetOptions().destination) / "bin" / key;
    CORE_TRY(getter::MakeDirectories(dir, 0700));
    std::vector<getter::Download> requests;
    for (const selector::Artifact* binary : group) {
      if (selectedForTestMode(binary->ASH)) {
        requests.push_back({.URL = binaryURL(key, binary->ASH, binaryExtension(cell.Distro))});
      }
    }
    say(out, fmt::format("Downloading binary files for R version {} and distribution {} ({}).", r_version,
                         cell.Distro, cell.Arch));
    // A failed batch made up only of missing files is reported and the next cell continues; any
    // other failure, such as a 500, ends the run with the cell named.
    if (auto failures = getter::Failures(runBatch(out, engine, requests, dir)); !failures) {
      if (!onlyMissingFiles(failures)) {
        return core::fail(core::wrapf(failures.error(), "binary downloads failed for R version {} and distribution {} ({}): {}",
                                      r_version, cell.Distro, cell.Arch, failures.error()));
      }
      say(out, fmt::format("Binary downloads complete with some errors (missing files skipped): {}", failures.error()));
      // Skips the completion message for this cell.
      continue;
    }
    say(out, fmt::format("Binary downloads complete for R version {} and distribution {} ({}).", r_version,
                         cell.Distro, cell.Arch));
  }
  return {};
}

}  // namespace cmd
