/*
 * Turns requirements-file dependency-type names into DepTypes flags, and derives the default set
 * from those same names.
 */
#include "cmd/zelv-offline-downloader/selector/selection_spec.hpp"

#include <absl/strings/str_split.h>

namespace selector {

DepTypes extrasToDepTypes(const std::vector<std::string>& names) {
  DepTypes types;
  for (const std::string& name : names) {
    if (name == "all") {
      types = {.Depends = true, .Imports = true, .LinkingTo = true, .Suggests = true};
    } else if (name == "none") {
      types = {};
    } else if (name == "depends") {
      types.Depends = true;
    } else if (name == "imports") {
      types.Imports = true;
    } else if (name == "linking-to") {
      types.LinkingTo = true;
    } else if (name == "suggests") {
      types.Suggests = true;
    }
  }
  return types;
}

const DepTypes& defaultDepTypes() {
  // A function-local static, built once on its first call; the language makes that first
  // initialisation thread-safe, and later calls return the same object.
  static const DepTypes kDefault = [] {
    const std::vector<std::string> names = absl::StrSplit("imports,depends,linking-to", ',');
    return extrasToDepTypes(names);
  }();
  return kDefault;
}

}  // namespace selector
