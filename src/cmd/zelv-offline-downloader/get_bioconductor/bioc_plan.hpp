#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/reqspec/parsed_requirements.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"
#include "cmd/zelv-offline-downloader/selector/warnings.hpp"
#include "context/context.hpp"
#include "core/error.hpp"
#include "graph/repo_graph.hpp"
#include "requirements/requirements.hpp"
#include "timetext/timetext.hpp"

// The plan of get bioconductor --file-in: the requirements file in its
// Bioconductor part and the CRAN files its --for-cran lines name, the
// Bioconductor packages those CRAN packages need, the closure of one
// version's snapshot file and its subset, and the CRAN snapshot file that
// Bioconductor work borrows for CRAN's package data.
namespace cmd {

// Pins of a combined Bioconductor (source 1) and CRAN (source 2) graph: the
// newest Bioconductor snapshot and the newest CRAN snapshot on or before its date.
core::Result<std::array<graph::SourceSnapshot, 2>> forCRANPins(const graph::RepoGraph& graph);

// The requirements with the --for-cran part resolved over the combined graph
// of the two snapshot files: its Bioconductor packages become roots, its
// CRAN-only packages give way to the Bioconductor packages they need. Fails
// wrapping selector::ErrNoneResolved() when nothing Bioconductor is left.
struct ForCRANRoots {
  std::vector<selector::Warning> Warnings{};
  reqspec::ParsedRequirements Requirements{};
};
core::Result<ForCRANRoots> withForCRANRoots(const context::Context& ctx, const std::string& bioc_rsf,
                                            const std::string& cran_rsf,
                                            const reqspec::ParsedRequirements& parsed);

// The closure and subset of one version; its warnings are the --for-cran
// ones, then the sweep's.
using BiocPlan = SubsetPlan;

// The closure of the requirements over every snapshot of the Bioconductor
// file at `original`, written as the subset snapshot file `subset` with the
// --since window.
core::Result<BiocPlan> planBiocFileIn(const context::Context& ctx, const std::string& original,
                                      const std::string& subset, std::optional<timetext::Time> since,
                                      const std::string& cran_rsf, const reqspec::ParsedRequirements& parsed);

// The lines that tell the user which CRAN packages a Bioconductor set needs and
// how get cran fetches them; no final line end.
std::string formatCRANDependencyHint(std::string_view bioc_version, const std::string& requirements_path,
                                     const std::vector<std::string>& names);

// The newest CRAN checkpoint's snapshot file, verified against its published
// checksum: the CRAN mirror's copy in the destination when it matches, else
// one kept below <destination>/bioc/ash-cran, where its version.txt, checkpoint
// index and sidecar go too (the CRAN mirror's tree is only ever read).
struct CRANSnapshotFile {
  std::string Path;
  std::string Checkpoint;
};
core::Result<CRANSnapshotFile> ensureCRANRSF(getter::Command& output, getter::Downloader& engine);

}  // namespace cmd
