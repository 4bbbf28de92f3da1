#pragma once

#include <chrono>

namespace util {

// The wait after the n-th failed attempt: 100 ms times the smaller of `cap` and
// 2^n, truncated to whole milliseconds (with cap 1000: 100 ms, 200 ms, ... 100 s).
std::chrono::milliseconds ExponentialBackoff(int attempt, double cap);

}  // namespace util
