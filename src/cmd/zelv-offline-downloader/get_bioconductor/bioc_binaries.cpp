/*
 * Picks and downloads the R binaries of Bioconductor's "bioc" repository. loadBiocConfig reads the
 * pins from Bioconductor version to R version. narrowBiocRVersions uses them to keep only the
 * versions whose pinned R is wanted, and its map gives the R version that downloadBiocBinaries
 * takes for one Bioconductor version. That call finds the binary platform cells and builds a
 * combined Bioconductor+CRAN graph from the two snapshot files. It then selects the bioc packages
 * and the closure of their binaries, and either reports a dry run or hands the artifacts to
 * downloadBinaryArtifacts.
 */
#include "cmd/zelv-offline-downloader/get_bioconductor/bioc_binaries.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/rmirror/binaries.hpp"
#include "cmd/zelv-offline-downloader/rmirror/bioc_rsf.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"
#include "cmd/zelv-offline-downloader/selector/binary_selection.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "slog/logger.hpp"
#include "util/plain_version.hpp"

namespace cmd {

// The read is capped at kMaxDocumentBytes. Both failures only log and return nullopt, so a missing
// or broken config never stops the command; narrowBiocRVersions then gives every version a notice
// instead of binaries.
std::optional<metadata::BiocConfig> loadBiocConfig(const std::string& path) {
  auto text = core::read_file(path, kMaxDocumentBytes);
  if (!text) {
    slog::Default().Warn("Could not open Bioconductor config.yaml; binaries will be skipped", "path", path,
                         "error", text.error().message());
    return std::nullopt;
  }
  auto config = metadata::NewBiocConfig(*text);
  if (!config) {
    slog::Default().Warn("Could not parse Bioconductor config.yaml; binaries will be skipped", "path", path,
                         "error", config.error().message());
    return std::nullopt;
  }
  return *std::move(config);
}

BiocRVersions narrowBiocRVersions(const std::optional<metadata::BiocConfig>& config,
                                  const std::vector<std::string>& versions,
                                  const std::vector<std::string>& requested) {
  // An empty `requested` means no filter on R; the set turns each membership test into a lookup.
  const std::set<std::string> wanted(requested.begin(), requested.end());
  BiocRVersions narrowed;
  for (const std::string& version : versions) {
    std::string r_version;
    if (config) {
      if (auto pinned = config->RVerForBiocVer.find(version); pinned != config->RVerForBiocVer.end()) {
        r_version = pinned->second;
      }
    }
    // Each version gets one of three outcomes, in input order. A missing pin (no config, no entry,
    // or an empty entry) gives a notice, and so does a pin outside a non-empty request; otherwise
    // the version is kept. E.g. pins {3.20→4.4, 3.21→4.5} with versions {3.21, 3.20} and requested
    // {4.4, 4.3} keep 3.20→4.4 and give one notice, for 3.21.
    if (r_version.empty()) {
      narrowed.Notices.push_back(
          fmt::format("No R version is known for Bioconductor {}; skipping its binaries.", version));
    } else if (!wanted.empty() && !wanted.contains(r_version)) {
      narrowed.Notices.push_back(
          fmt::format("Bioconductor {} pins R {}, which is not among the requested R versions ({}); skipping "
                      "its binaries.",
                      version, r_version, fmt::join(requested, ", ")));
    } else {
      // emplace leaves an existing entry alone, so a version listed twice keeps a single mapping.
      narrowed.RVersions.emplace(version, r_version);
    }
  }
  return narrowed;
}

core::Status downloadBiocBinaries(getter::Command& out, getter::Downloader& engine,
                                  const std::string& bioc_rsf, const std::string& cran_rsf,
                                  const std::string& r_version, const std::set<std::string>& names,
                                  const std::string& bioc_version) {
  const Options& options = GetOptions();
  const Say say(out, options.quiet);
  // The selection spec needs the R version parsed, so an unparseable one fails the call before
  // anything is fetched.
  auto parsed_r = util::ParseNewVersion(r_version);
  if (!parsed_r) {
    return core::fail(core::wrapf(parsed_r.error(), "unrecognized R version {} for Bioconductor {}: {}",
                                  core::quote(r_version), bioc_version, parsed_r.error()));
  }
  // Cells are fetched for this one R version with the distributions and architectures options.
  CORE_ASSIGN_OR_RETURN(const auto cells, fetchBindexCells(out, engine, {r_version}, options.distributions,
                                                           options.architectures));
  // Having no cell means nothing can be selected. This is a notice and success, not an error, as
  // are the later empty cases and the dry run.
  if (cells.empty()) {
    say(fmt::format(
        "Bioconductor {}: no supported binary platforms among the requested distributions; skipping "
        "its binaries.",
        bioc_version));
    return {};
  }
  CORE_ASSIGN_OR_RETURN(auto cran_reader, newLocalCRANReader(cran_rsf));
  // The CRAN reader is passed as a raw pointer, and cran_reader stays in scope for the rest of the
  // function, while the graph is used.
  auto built = rsfgraph::BiocSource{.cranReader = cran_reader.get()}.BuildRepoGraphFromFile(bioc_rsf);
  if (!built) {
    return core::fail(core::wrapf(built.error(),
                                  "unable to build the combined Bioconductor+CRAN graph for {}: {}",
                                  bioc_version, built.error()));
  }
  const graph::RepoGraphR& graph = **built;
  // Source 1 is the Bioconductor file and source 2 the CRAN one; a source with no snapshot fails
  // the call.
  CORE_ASSIGN_OR_RETURN(const std::vector<graph::Snapshot> bioc_snapshots, graph.AllSnapshots(1));
  if (bioc_snapshots.empty()) return core::fail("Bioconductor {}: graph has no snapshots", bioc_version);
  CORE_ASSIGN_OR_RETURN(const std::vector<graph::Snapshot> cran_snapshots, graph.AllSnapshots(2));
  if (cran_snapshots.empty()) {
    return core::fail("the CRAN manifest used for Bioconductor {} has no snapshots", bioc_version);
  }
  // Each source is pinned to the first snapshot its list returns.
  const graph::SourceSnapshot pins[] = {{graph.Sources().at(1), bioc_snapshots.front(), 1},
                                        {graph.Sources().at(2), cran_snapshots.front(), 2}};

  std::set<std::string> selected;
  // Only packages that BiocRepoPredicate("bioc") accepts are visited. Each is kept when `names` is
  // empty or lists it, and these become the roots of the closure below.
  CORE_TRY(graph.VisitPackagesWhere(
      util::Version{}, graph::Pins(pins, 1), graph.BiocRepoPredicate("bioc"),
      [&](std::uint64_t, graph::PackageId, const graph::PackageMeta& meta) -> core::Status {
        std::string name(meta.Name);
        if (names.empty() || names.contains(name)) selected.insert(std::move(name));
        return {};
      }));
  if (selected.empty()) {
    say(fmt::format("Bioconductor {}: no packages in the bioc sub-repository to download binaries for.",
                    bioc_version));
    return {};
  }

  // Availability maps each cell key to its index's manifest, which lets the selection see what
  // each cell publishes.
  selector::Availability availability;
  for (const auto& [key, index] : cells) availability.emplace(key, index.Manifest);
  selector::SelectionSpec spec;
  spec.RepoKind = selector::RepoKind::RepoBioconductor;
  spec.VersionMode = selector::VersionMode::VersionAllHistory;
  spec.CellRVersions = {*parsed_r};
  spec.CellDistros = options.distributions;
  spec.CellArchs = options.architectures;
  spec.CrossEco = true;
  CORE_ASSIGN_OR_RETURN(const selector::BinarySelection selection,
                        selector::SelectClosureBinaries(graph, pins, selected, availability, spec));
  // Selection warnings are shown even when nothing is downloaded afterwards.
  for (const selector::Warning& warning : selection.Warnings) say(formatClosureWarning(warning));
  if (selection.Artifacts.empty()) {
    say(fmt::format("Bioconductor {}: no binaries are published for R {} on the requested platforms.",
                    bioc_version, r_version));
    return {};
  }
  // A dry run reports the artifact count and counts cells as platforms; sizes are left out.
  if (options.dry_run) {
    say(fmt::format(
        "Would download {} Bioconductor {} binaries for R {} across {} platform(s). Binary sizes are "
        "not published in the binary index, so they are not included in the estimated size.",
        selection.Artifacts.size(), bioc_version, r_version, cells.size()));
    return {};
  }
  say(fmt::format("Downloading {} Bioconductor {} binaries for R {}.", selection.Artifacts.size(),
                  bioc_version, r_version));
  // This is the only place that downloads; its status becomes the call's result.
  return downloadBinaryArtifacts(out, engine, selection.Artifacts);
}

}  // namespace cmd
