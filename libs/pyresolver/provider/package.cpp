/*
 * Builds and prints the solver's package keys: the factories leave unused fields empty so equal
 * packages compare and hash equal, and String gives each kind its report text.
 */
#include "pyresolver/provider/package.hpp"

#include "python-packaging/extras/extras.hpp"

namespace pyresolver::provider {

std::string Package::String() const {
  switch (Kind) {
    case kRoot: return "<root>";
    case kPython: return "python";
    case kExactPinPermit: return "an exact pin on " + Name + " " + permitVersion;
    case kRequirementPermit: return "a requirement on " + Package{kProject, Name, Extra, {}}.String();
    default: return Extra.empty() ? Name : Name + "[" + Extra + "]";
  }
}

Package Project(index::PackageName name) {
  return {Package::kProject, std::move(name), {}, {}};
}

Package Python() {
  return {Package::kPython, {}, {}, {}};
}

// Both names are normalized here, so requirements spelled differently meet on one key.
Package WithExtra(std::string_view name, std::string_view extra) {
  return {Package::kProject, pypkg::extras::Normalize(name), pypkg::extras::Normalize(extra), {}};
}

}  // namespace pyresolver::provider
