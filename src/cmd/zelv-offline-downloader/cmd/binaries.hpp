#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"
#include "distros/distro_list.hpp"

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

}  // namespace cmd
