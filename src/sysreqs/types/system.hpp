#pragma once

#include <string>

#include "util/plain_version.hpp"

namespace types {

// One build target: the distribution, architecture and R release an image builds for.
struct System {
  std::string Name;  // distribution name, such as "jammy"
  std::string OS;    // "linux", "windows" or "macos"
  std::string Distribution;
  std::string Release;
  bool Validate = false;  // the release is to be checked against the supported releases
  std::string Architecture;
  util::Version RVersion;
  std::string Tag;  // tag of the build image

  // "<os>-<distribution>-<release>", then "_<architecture>" and "_<R version>" for
  // the parts that are present: "linux-ubuntu-22.04_x86_64_4.5.0".
  std::string String() const;

  // True unless OS, distribution and release are all given.
  bool IsEmpty() const;

  // The same platform: OS, distribution, release and architecture; the name, the
  // R version and the image do not count.
  bool Equals(const System& other) const;
};

}  // namespace types
