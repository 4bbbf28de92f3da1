#pragma once

#include <string>
#include <vector>

#include "timetext/timetext.hpp"
#include "util/plain_version.hpp"

// The request of a dependency closure and binary selection over R repositories:
// which packages it starts from, which dependency kinds each follows first, which
// versions count and which binary cells are asked for.
namespace selector {

// The dependency kinds a requested package follows at the first level of its
// closure; deeper levels follow their own fixed set.
struct DepTypes {
  bool Depends = false;
  bool Imports = false;
  bool LinkingTo = false;
  bool Suggests = false;

  friend bool operator==(const DepTypes&, const DepTypes&) = default;
};

// Reads dependency-type names in order: "all" sets every kind, "none" clears
// every kind, "depends", "imports", "suggests" and "linking-to" set their own;
// other texts are ignored. Names are expected checked and lower-cased.
DepTypes extrasToDepTypes(const std::vector<std::string>& names);

// Depends, Imports and LinkingTo, read from the names "imports,depends,linking-to"
// so that the default is stated once, in the requirements-file vocabulary.
const DepTypes& defaultDepTypes();

// One root of a closure.
struct RequestedPackage {
  std::string Name{};  // as written in the requirements file
  selector::DepTypes DepTypes{};
};

enum class RepoKind : int { RepoCRAN = 0, RepoBioconductor = 1 };

enum class VersionMode : int {
  VersionCurrent = 0,     // only the version current at the pin
  VersionAllHistory = 1,  // every version in the package's history
  VersionWindow = 2,      // the versions of the --since window
};

// One request to the selector. The zero value asks for CRAN, no packages,
// current versions, no window, no binary cells and no cross-repository reports.
struct SelectionSpec {
  selector::RepoKind RepoKind = selector::RepoKind::RepoCRAN;
  std::vector<RequestedPackage> Requested{};
  selector::VersionMode VersionMode = selector::VersionMode::VersionCurrent;
  timetext::Time Since{};  // the window start; read in VersionWindow only
  // The binary cells span these R versions, distributions and architectures.
  std::vector<util::Version> CellRVersions{};
  std::vector<std::string> CellDistros{};
  std::vector<std::string> CellArchs{};
  // A missing dependency that the sibling repository of a combined graph knows
  // is reported as such.
  bool CrossEco = false;
};

}  // namespace selector
