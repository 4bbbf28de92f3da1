#pragma once

#include <thread>
#include <vector>

#include "core/error.hpp"
#include "util/stopper.hpp"

// Turning a loaded configuration into the one the server runs with.
namespace config {

class Configuration;

// Fills the settings derived from others or from the machine, normalises
// values, checks every section (stopping at the first failure), warns about
// deprecated, ignored and insecure settings, makes the data directories,
// builds the runtime settings of the sources and registers the reload callback.
// The debugging tasks it starts are subscribed to `stopper` and added to
// `debug_tasks`, to be joined after the stopper's Stop. Without
// `check_listeners`, the socket and listener checks are skipped.
core::Status ResolveWithStop(Configuration& config, util::Stopper& stopper, bool check_listeners,
                             std::vector<std::jthread>& debug_tasks);

// ResolveWithStop with the listener checks, its debugging tasks tied to a
// process-wide stopper that is stopped when the process exits.
core::Status Resolve(Configuration& config);

}  // namespace config
