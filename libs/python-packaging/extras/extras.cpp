/*
 * Delegates to the shared canonical-name routine, so project and extra names normalize
 * identically.
 */
#include "python-packaging/extras/extras.hpp"

#include "python-packaging/internal/canonname/canonname.hpp"

namespace pypkg::extras {

std::string Normalize(std::string_view name) {
  return canonname::Normalize(name);
}

}  // namespace pypkg::extras
