#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `get cran` to the get group: the CRAN repository of the sync service
// mirrored into a destination, with binaries when asked.
void RegisterGetCRAN(cli::Command& get);

}  // namespace cmd
