#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/tags/tags.hpp"
#include "requirements/environment.hpp"

// Which package files of a PyPI catalogue a run keeps for the target
// environments of the requirements file's --environment directives: wheels
// that some cell can install, and every file that is not a wheel.
namespace cmd {

// One cell of the filter: an operating-system family ("platform==linux"), or
// a Python version on a platform with an architecture, which accepts the
// wheel tags an installer there would.
struct pypiFileCell {
  std::string osFamily;                                 // "linux", "macos" or "windows"; empty for a tag cell
  std::shared_ptr<const pypkg::tags::Matcher> matcher;  // a tag cell's; null for a family cell
};

class pypiFileFilter {
 public:
  // Keeps every file.
  pypiFileFilter() = default;
  explicit pypiFileFilter(std::vector<pypiFileCell> cells) : cells_(std::move(cells)) {}

  // Whether the file is kept: always by an empty filter, and for a name that
  // is not a wheel name (source distributions, other archives, malformed
  // wheel names); else when a cell accepts one of the wheel's tags.
  bool keep(std::string_view file_name) const;

  bool empty() const { return cells_.empty(); }
  const std::vector<pypiFileCell>& cells() const { return cells_; }

 private:
  std::vector<pypiFileCell> cells_;
};

// The filter of the parsed --environment matrix, one cell per cell of the
// matrix (empty without platform values). Fails for an operating system that
// is not linux, macos or windows, and for a platform with an architecture but
// no python axis; the tag matchers are compiled here, once per run.
core::Result<pypiFileFilter> newPyPIFileFilter(const requirements::EnvironmentMatrix& matrix);

// Checks one value of an --environment line on its own, so that a bad one is
// refused before anything is fetched: a python value is "major.minor"; a
// platform names linux, macos or windows, in its whole form when it names an
// architecture (it has a ":"), and it must name one when `resolving`, since
// resolution targets an architecture.
core::Status checkEnvironmentValue(std::string_view axis, std::string_view value, bool resolving);

// The family of a platform or wheel platform tag: "any", "linux" (containing
// "linux"), "macos" (beginning "macos"), "windows" (beginning "win"), or empty
// when unrecognised. Case matters.
std::string_view platformOSFamily(std::string_view platform);

// Whether one of the tags has a platform that is unrecognised, "any", or of
// the given family.
bool keepForOSFamily(std::span<const pypkg::tags::Tag> tags, std::string_view family);

}  // namespace cmd
