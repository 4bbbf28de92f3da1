#pragma once

#include <cstddef>
#include <variant>

#include "cachemem/bounded_cache.hpp"

namespace token {

inline constexpr std::size_t kCacheSize = 10000;

// The token module's process-wide set of texts: at most kCacheSize, each kept
// until a newer one needs its place (the least recently used leaves first).
const cachemem::BoundedCache<std::monostate>& Cache();

}  // namespace token
