#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `get openvsx` to the get group.
void RegisterGetOpenVSX(cli::Command& get);

}  // namespace cmd
