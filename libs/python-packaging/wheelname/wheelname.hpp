#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/tags/tags.hpp"
#include "python-packaging/version/version.hpp"

namespace pypkg::wheelname {

// A wheel file name as read: "<name>-<version>[-<build>]-<tags>.whl".
struct WheelName {
  std::string Name;  // the distribution name, lower-cased ("_" kept)
  version::Version Version;
  std::string BuildTag;         // empty when the name has none
  std::vector<tags::Tag> Tags;  // the compressed tag set expanded, in expansion order
};

// "invalid wheel filename".
const core::Error& ErrInvalidWheelFilename();

// Reads a wheel file name. Errors wrap ErrInvalidWheelFilename() (suffix, field
// count, build tag), tags::ErrInvalidTag() (the tags) or the version's parse error.
core::Result<WheelName> Parse(std::string_view filename);

}  // namespace pypkg::wheelname
