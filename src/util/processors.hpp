#pragma once

#include <cstddef>

namespace util {

// How many processors this process may use, as taskset or a container's CPU
// set leaves them (at least 1); the machine's count when that cannot be told.
std::size_t UsableProcessors();

}  // namespace util
