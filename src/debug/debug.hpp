#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "util/stopper.hpp"

namespace debug {

// Starts the diagnostic tasks asked for, each subscribed to the stopper: the
// task-count monitor, which logs the number of running threads every 5 s, and
// the stack dumper. No signal is connected to the dumper on this platform, so
// it only waits for its stop. There is no lock-contention profiler either: the
// rate is accepted for the callers' sake and has no effect. Join the returned
// threads after the stopper's Stop.
std::vector<std::jthread> InitRuntime(bool monitor, bool dumper, int lock_profile_rate,
                                      util::Stopper& stopper);

// What can honestly be had of the running threads' stacks on Linux: the id and
// name of every thread of the process, with the calling thread's backtrace.
std::string FullStack();

// The number of threads of the process; 0 when it cannot be read.
std::size_t ThreadCount();

}  // namespace debug
