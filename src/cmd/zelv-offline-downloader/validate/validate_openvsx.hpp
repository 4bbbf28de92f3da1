#pragma once

#include "cli/command.hpp"

namespace cmd {

// Adds `validate openvsx` to the validate group.
void RegisterValidateOpenVSX(cli::Command& validate);

}  // namespace cmd
