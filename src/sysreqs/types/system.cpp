/*
 * Renders a build target as a key string, tests whether its platform fields are all filled, and
 * compares two targets by platform; String adds the R version only when it is set and non-empty.
 */
#include "sysreqs/types/system.hpp"

namespace types {

std::string System::String() const {
  std::string text = OS + "-" + Distribution + "-" + Release;
  if (!Architecture.empty()) {
    text += "_" + Architecture;
  }
  if (RVersion.Set && !RVersion.Raw.empty()) {
    text += "_" + RVersion.Raw;
  }
  return text;
}

bool System::IsEmpty() const {
  return OS.empty() || Distribution.empty() || Release.empty();
}

bool System::Equals(const System& other) const {
  return OS == other.OS && Distribution == other.Distribution && Release == other.Release &&
         Architecture == other.Architecture;
}

}  // namespace types
