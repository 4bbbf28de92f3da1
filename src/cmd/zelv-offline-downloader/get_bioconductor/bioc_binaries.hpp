#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"
#include "cranifest/metadata/bioc_config.hpp"

// The binaries of get bioconductor: Bioconductor pins one R version per
// version, so --r-versions only chooses which versions get binaries, and each
// chosen version fetches the builds of its "bioc" repository for that R version.
namespace cmd {

// The Bioconductor config.yaml at `path`; none, with a WARN log record, when
// it cannot be opened or parsed.
std::optional<metadata::BiocConfig> loadBiocConfig(const std::string& path);

// Bioconductor versions that get binaries, with the R version each pins.
struct BiocRVersions {
  std::map<std::string, std::string> RVersions{};  // Bioconductor version -> R version
  std::vector<std::string> Notices{};              // one per version left out, in the order given
};

// The pinned R version of each of `versions` (in that order) that is among
// `requested` (every one when it is empty).
BiocRVersions narrowBiocRVersions(const std::optional<metadata::BiocConfig>& config,
                                  const std::vector<std::string>& versions,
                                  const std::vector<std::string>& requested);

// The binaries of the "bioc" repository of one Bioconductor version (only the
// packages of `names` unless it is empty) for R `r_version`, across the
// --distributions and --architectures cells, with the CRAN snapshot file for
// dependencies that live on CRAN.
core::Status downloadBiocBinaries(getter::Command& out, getter::Downloader& engine,
                                  const std::string& bioc_rsf, const std::string& cran_rsf,
                                  const std::string& r_version, const std::set<std::string>& names,
                                  const std::string& bioc_version);

}  // namespace cmd
