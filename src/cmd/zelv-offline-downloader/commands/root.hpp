#pragma once

#include "cli/command.hpp"

namespace cmd {

// Builds the process-wide command tree in its start-up order and returns its
// root; later calls return the same tree. Called once at the top of main, after
// the start-up steps of the modules it uses.
cli::Command& Init();

}  // namespace cmd
