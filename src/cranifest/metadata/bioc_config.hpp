#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace metadata {

// The Bioconductor "config.yaml": the release and development versions and the
// R version that belongs to each Bioconductor version. Scalars are kept as the
// document writes them, quoted or not (3.20 stays "3.20").
struct BiocConfig {
  std::string ReleaseVersion{};                         // "release_version", required
  std::string DevelVersion{};                           // "devel_version", required
  std::map<std::string, std::string> RVerForBiocVer{};  // "r_ver_for_bioc_ver", at least one entry
  std::map<std::string, std::string> ReleaseDates{};    // "release_dates", at least one entry
  std::vector<std::string> DevelRepos{};                // "devel_repos", optional

  friend bool operator==(const BiocConfig&, const BiocConfig&) = default;
};

// "could not parse config file": every failure of NewBiocConfig is
// "could not parse config file: <cause>" and wraps this.
const core::Error& ErrParseConfig();

// Reads the first YAML document of `source` (later ones are not read) and checks
// the required fields in the order above, reporting the first one missing as
// "missing required field '<key>'". Source without a document fails with "EOF";
// keys the record lacks are ignored.
core::Result<BiocConfig> NewBiocConfig(std::string_view source);

// NewBiocConfig of the file at `path`; a failure names the file:
// "unable to decode <path>: could not parse config file: <cause>".
core::Result<BiocConfig> ReadBiocConfig(const std::filesystem::path& path);

}  // namespace metadata
