#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/selector/binary_selection.hpp"
#include "core/error.hpp"
#include "distros/distro_list.hpp"
#include "graph/repo_graph.hpp"

// R package binaries. Every cell (one R minor version, one distribution, one
// architecture, named by its platform key) has a binary index on the sync
// service, "bindex/manifest-<key>-v3.json", listing its builds by ASH, and the
// binaries under "bin/<key>/<ash><extension>"; the destination mirrors both
// paths. The cells come from the option values --r-versions, --distributions
// and --architectures, the paths from --base-url and --destination.
namespace cmd {

// One binary index: ASH -> ETag of every binary built for the cell.
struct BindexResult {
  std::map<std::string, std::string> Manifest;
  std::int64_t Version = 0;  // the document's format version; not checked
};

// The distribution names that have binaries in the catalogue, sorted.
std::vector<std::string> binDistros(const distros::DistroList& catalogue);

// "bindex/manifest-<key>-v3.json".
std::string bindexPath(std::string_view platform_key);

// ".tgz" for "macos", ".zip" for "windows", ".tar.gz" for any other name.
std::string_view binaryExtension(std::string_view distribution);

// Reads one binary index. An ASH that could steer a path (DECISIONS of the
// program: names from the network) refuses the whole index.
core::Result<BindexResult> readBindexFile(const std::string& path);

// Fetches and reads the index of every cell of the lists that the catalogue
// supports, each platform key once, in list order.
core::Result<std::map<std::string, BindexResult>> fetchBindexCells(
    getter::Command& out, getter::Downloader& engine, const std::vector<std::string>& r_versions,
    const std::vector<std::string>& distributions, const std::vector<std::string>& architectures);

// The full mirror of get cran: every binary that each requested cell's index
// lists. Any failure, files not found included, ends the run.
core::Status downloadBinaries(getter::Command& out, getter::Downloader& engine);

// The binaries of a requirements closure (the names) over the graph of the
// subset snapshot file at its newest snapshot: every version the closure's
// history holds, per requested cell that has an index. Versions without a
// build are counted per cell in a note; a binary the service does not have is
// reported and skipped.
core::Status downloadClosureBinaries(getter::Command& out, getter::Downloader& engine,
                                     const graph::RepoGraph& graph, const std::set<std::string>& names);

// Downloads selected binaries cell by cell, cells in platform-key order. Files
// the service does not have are reported and skipped; any other failure ends
// the run.
core::Status downloadBinaryArtifacts(getter::Command& out, getter::Downloader& engine,
                                     const std::vector<selector::Artifact>& binaries);

}  // namespace cmd
