#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `validate pypi` to the validate group.
void RegisterValidatePyPI(cli::Command& validate);

}  // namespace cmd
