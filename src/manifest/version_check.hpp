#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace manifest {

// The repository kind of the calling command; it decides the oldest server
// version that can read the command's data.
enum ManifestKind : std::uint8_t {
  KindPyPI = 1,          // get pypi, validate pypi, get vulns
  KindCRAN = 2,          // get cran, validate cran
  KindBioconductor = 3,  // validate bioconductor
  KindOpenVSX = 4,       // get openvsx, validate openvsx
};

// Nothing when the server version named with --zelv-version can read data of
// this kind made by this build: not newer than the build, not older than the
// kind's minimum (other kind values have none). Otherwise the failure the
// command returns.
core::Status ServerVersionSupported(std::string_view server_version, ManifestKind kind);

}  // namespace manifest
