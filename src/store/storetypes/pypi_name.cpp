/*
 * Folds a Python project name to its canonical form: each run of "-", "_" and "." becomes one "-",
 * then the whole text is lower-cased.
 */
#include "store/storetypes/pypi_name.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace storetypes {

std::string CanonicalizePyPIName(std::string_view name) {
  std::string joined;
  joined.reserve(name.size());
  while (!name.empty()) {
    if (name.front() == '-' || name.front() == '_' || name.front() == '.') {
      joined += '-';
      // find_first_not_of gives npos when only separators remain, so the min clamps the removal to
      // the rest; "A-_-B" becomes "A-B", then "a-b".
      name.remove_prefix(std::min(name.find_first_not_of("-_."), name.size()));
      continue;
    }
    joined += name.front();
    name.remove_prefix(1);
  }
  return core::to_lower(joined);
}

}  // namespace storetypes
