#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `get pypi` to the get group.
void RegisterGetPyPI(cli::Command& get);

}  // namespace cmd
