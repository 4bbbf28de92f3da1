#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmd/zelv-offline-downloader/selector/selection_spec.hpp"
#include "cmd/zelv-offline-downloader/selector/warnings.hpp"
#include "core/error.hpp"
#include "graph/repo_graph.hpp"

// Which binaries a closure needs: for every package of the closure, the
// prebuilt binary of each chosen version in every requested platform cell,
// matched by its ASH against the builds the cell's binary index lists.
namespace selector {

enum class ArtifactKind : int { Binary = 1 };

// One selected binary.
struct Artifact {
  ArtifactKind Kind = ArtifactKind::Binary;
  std::string Package{};
  std::string Version{};
  std::string SHA256{};  // not filled by the binary selection
  std::string ASH{};
  std::string ETag{};
  selector::Platform Platform{};
};

// The builds of one cell: ASH -> ETag.
using BuiltSet = std::map<std::string, std::string>;
// Platform key -> the builds of that cell.
using Availability = std::map<std::string, BuiltSet>;

struct BinarySelection {
  std::vector<Artifact> Artifacts;  // one per ASH and cell, by package, version, platform key, ASH
  std::vector<Warning> Warnings;    // a NoBinary per version and cell without a build, sorted
};

// Chooses versions at the first pin (spec.VersionMode) and computes their ASH
// for every cell of spec's R versions x distributions x architectures, over
// every pin with spec.CrossEco, else over the first alone. A version that a
// cell's R version serves only as an older one is matched by its historical
// ASH; the current version a cell does not serve is skipped there.
core::Result<BinarySelection> SelectClosureBinaries(const graph::RepoGraph& graph, graph::Pins pins,
                                                    const std::set<std::string>& closure,
                                                    const Availability& availability, const SelectionSpec& spec);

// The versions of a history that a --since window starting at `start` keeps:
// those that became current on or after it; when none did, the one current at
// the start.
core::Result<std::vector<std::string>> windowVersions(const std::vector<graph::HistoryPoint>& history,
                                                      timetext::Time start);

}  // namespace selector
