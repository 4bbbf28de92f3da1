#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/reqspec/parsed_requirements.hpp"
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"
#include "cmd/zelv-offline-downloader/selector/selection_spec.hpp"
#include "cmd/zelv-offline-downloader/selector/warnings.hpp"
#include "context/context.hpp"
#include "core/error.hpp"
#include "graph/repo_graph.hpp"
#include "requirements/requirements.hpp"
#include "requirements/rfiles.hpp"
#include "timetext/timetext.hpp"

// The plan of get cran --file-in: the closure of the requirements file over
// every CRAN snapshot, the CRAN dependencies of the Bioconductor packages its
// --for-bioconductor lines name, and the subset snapshot file that the rest of
// the run downloads from.
namespace cmd {

// --bioc-snapshot: Bioconductor version to the date (YYYY-MM-DD) whose
// snapshot to use for it.
using BiocSnapshotPins = std::map<std::string, std::string>;

// Reads the --bioc-snapshot values VERSION=DATE; none without values.
core::Result<std::optional<BiocSnapshotPins>> parseBiocSnapshotFlags(const std::vector<std::string>& values);

// Every pinned version must have marked lines in the requirements file.
core::Status checkBiocOverrideTargets(const requirements::BiocRoots& roots, const BiocSnapshotPins& pins);

// "# --bioc-snapshot <version>=<date>\n" per pin, in version order; empty without pins.
std::string biocSnapshotComments(const std::optional<BiocSnapshotPins>& pins);

// The first snapshot of `newest_first` dated on or before `date`; none when every one is later.
core::Result<std::optional<graph::Snapshot>> newestOnOrBefore(std::span<const graph::Snapshot> newest_first,
                                                              timetext::Time date);

// A Bioconductor version to the local path of its newest snapshot file.
using BiocRSFFetcher = std::function<core::Result<std::string>(const std::string& version)>;

// The fetcher of a get cran run: it works in <destination>/bioc/cran-deps,
// fetching the Bioconductor manifest version and version list on its first
// successful use, then per version its checkpoint index and snapshot file,
// once per version and run.
BiocRSFFetcher newBiocRSFFetcher(getter::Command& output);

// The part of the CRAN selection key that the Bioconductor checkpoints give:
// "<version>:<SHA-256 of its snapshot file>" per marked version, in version
// order, joined by ","; empty without marked versions. A narrowed CRAN file
// keyed without it would stay "current" when a Bioconductor checkpoint changes
// the CRAN dependencies it needs.
core::Result<std::string> biocCheckpointKey(const requirements::BiocRoots& roots,
                                            const BiocRSFFetcher& fetcher);

// CRAN package names with the warnings found on the way.
struct CRANNames {
  std::vector<std::string> Names{};  // sorted, each once
  std::vector<selector::Warning> Warnings{};
};

// The CRAN dependencies of the marked packages of every Bioconductor version
// (versions in text order, warnings in that order, unsorted).
core::Result<CRANNames> cranDepsOfBiocRoots(const context::Context& ctx, const requirements::BiocRoots& roots,
                                            const std::string& cran_rsf, const BiocRSFFetcher& fetcher,
                                            const std::optional<BiocSnapshotPins>& pins);

// The same for one version: the closure of its packages at one Bioconductor
// snapshot (the pinned date's, else the one on or before the newest CRAN
// snapshot) and the newest CRAN snapshot, keeping the names that resolve to CRAN.
core::Result<CRANNames> cranDepsForBiocVersion(const context::Context& ctx, const std::string& version,
                                               const requirements::Requirements& packages,
                                               const std::string& cran_rsf, const BiocRSFFetcher& fetcher,
                                               const std::optional<BiocSnapshotPins>& pins);

// The closure of a narrowed run and the subset snapshot file written from it.
struct SubsetPlan {
  requirements::Requirements Closure{};        // one entry per closure name, only Name set
  std::vector<selector::Warning> Warnings{};   // in the order found
  std::optional<RetainedVersions> Retained{};  // of the subset writer
};

// Sweeps the closure of `requested` over every snapshot of source 1 of
// `graph` (a CRAN graph, or with `bioconductor` one of Bioconductor, whose
// missing dependencies come back as MissingCRANDependency warnings), then
// writes the subset snapshot file of the closure from `original` to `subset`
// with the --since window.
core::Result<SubsetPlan> planSubset(const context::Context& ctx, const graph::RepoGraph& graph,
                                    std::span<const selector::RequestedPackage> requested, bool bioconductor,
                                    const std::string& original, const std::string& subset,
                                    std::optional<timetext::Time> since);

// What planCRANFileIn hands back to the run.
struct CRANPlan {
  std::shared_ptr<graph::RepoGraphR> Graph{};  // of the full snapshot file, for the binaries
  SubsetPlan Subset{};                         // warnings sorted
};

// A RequestedVersionNotFound warning for each requested package of source 1
// that the repository has but whose version text matches none of its versions
// at any snapshot: R requirements select whole histories, so the text narrows
// nothing and most likely holds a mistake.
std::vector<selector::Warning> unmatchedVersionWarnings(const graph::RepoGraph& graph,
                                                        const requirements::Requirements& reqs);

// The dependency kinds that roots named without a line of their own follow.
std::vector<selector::RequestedPackage> withDefaultTypes(const std::vector<std::string>& names);

// Builds the graph of the full snapshot file at `original`, sweeps the closure
// of the requested packages and `extra_names` over every snapshot, and writes
// the subset snapshot file of the closure to `subset` with the --since window.
core::Result<CRANPlan> planCRANFileIn(const context::Context& ctx, const std::string& original,
                                      const std::string& subset, const std::vector<std::string>& extra_names,
                                      const reqspec::ParsedRequirements& parsed,
                                      std::optional<timetext::Time> since);

// The line that tells the user of a closure or binary warning.
std::string formatClosureWarning(const selector::Warning& warning);

}  // namespace cmd
