#include "auth/token/cache.hpp"

namespace token {

const cachemem::BoundedCache<std::monostate>& Cache() {
  static const cachemem::BoundedCache<std::monostate> cache(kCacheSize, 0);
  return cache;
}

}  // namespace token
