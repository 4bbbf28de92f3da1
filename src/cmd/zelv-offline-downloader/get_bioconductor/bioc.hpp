#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `get bioconductor` to the get group: Bioconductor versions of the sync
// service mirrored into a destination, with binaries when asked.
void RegisterGetBioconductor(cli::Command& get);

}  // namespace cmd
