#include "internal/fips.hpp"

#include <atomic>

#include <openssl/evp.h>

namespace hvkey::crypt {
namespace {

std::atomic<bool>& mode() {
  static std::atomic<bool> enabled{EVP_default_properties_is_fips_enabled(nullptr) == 1};
  return enabled;
}

}  // namespace

bool fipsMode() { return mode().load(); }

ScopedFipsMode::ScopedFipsMode(bool enabled) : previous_(mode().exchange(enabled)) {}

ScopedFipsMode::~ScopedFipsMode() { mode().store(previous_); }

}  // namespace hvkey::crypt
