#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `validate bioconductor` to the validate group.
void RegisterValidateBioconductor(cli::Command& validate);

}  // namespace cmd
