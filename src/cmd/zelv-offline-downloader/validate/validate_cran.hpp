#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `validate cran` to the validate group.
void RegisterValidateCRAN(cli::Command& validate);

}  // namespace cmd
