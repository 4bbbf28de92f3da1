#include "util/backoff.hpp"

#include <algorithm>
#include <cmath>

namespace util {

std::chrono::milliseconds ExponentialBackoff(int attempt, double cap) {
  const double factor = std::min(cap, std::pow(2.0, attempt));
  return std::chrono::milliseconds(static_cast<int64_t>(100.0 * factor));
}

}  // namespace util
