/*
 * Builds the per-run file filter from the --environment matrix and applies it to file names. Each
 * matrix cell becomes either an OS-family cell, which keeps wheels with a tag of that family or of
 * an unrecognised family, or a tag cell, whose compiled matcher accepts what an installer for that
 * Python and platform would. `keep` accepts a file when any cell does, and it keeps every name
 * that does not parse as a wheel. `checkEnvironmentValue` refuses single bad values up front,
 * using the same family recognition as the filter.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_filter.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "pyresolve/target.hpp"
#include "python-packaging/wheelname/wheelname.hpp"

namespace cmd {

namespace {

constexpr std::string_view kPython = "python";
constexpr std::string_view kPlatform = "platform";

// A platform with ":" names an architecture ("linux:glibc2.17:x86_64"); one
// without names only an operating system.
bool namesArchitecture(std::string_view platform) {
  return platform.find(':') != std::string_view::npos;
}

// The family of a platform that names no architecture.
core::Result<std::string_view> osFamilyOnly(std::string_view platform) {
  const std::string_view family = platformOSFamily(platform);
  if (family != "linux" && family != "macos" && family != "windows") {
    return core::fail(
        "--environment platform=={} is not a recognized operating system (expected \"linux\", \"macos\", "
        "or "
        "\"windows\")",
        platform);
  }
  return family;
}

// A family cell carries a null matcher and a tag cell an empty family; `keep` branches on the
// matcher. `python` is empty when the matrix cell has no python axis.
core::Result<pypiFileCell> fileCell(std::string_view python, std::string_view platform) {
  if (!namesArchitecture(platform)) {
    CORE_ASSIGN_OR_RETURN(const std::string_view family, osFamilyOnly(platform));
    return pypiFileCell{std::string(family), nullptr};
  }
  if (python.empty()) {
    return core::fail(
        "--environment platform {} names an architecture, which also requires a python axis (for example "
        "\"--environment python==3.12\")",
        platform);
  }
  // Matcher build errors from pyresolve propagate unchanged.
  CORE_ASSIGN_OR_RETURN(auto matcher, pyresolve::BuildTagMatcher(python, platform));
  return pypiFileCell{"", std::move(matcher)};
}

// An absent axis gives an empty view. The view refers to the cell's own string, so it must not
// outlive the cell.
std::string_view cellValue(const requirements::EnvironmentCell& cell, std::string_view axis) {
  const auto found = cell.find(axis);
  return found == cell.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

bool pypiFileFilter::keep(std::string_view file_name) const {
  // An empty filter and a non-wheel name such as "numpy-2.0.0.tar.gz" are both kept without
  // looking at any tags.
  if (cells_.empty()) return true;
  const auto wheel = pypkg::wheelname::Parse(file_name);
  if (!wheel) return true;
  return std::ranges::any_of(cells_, [&](const pypiFileCell& cell) {
    return cell.matcher ? cell.matcher->IsCompatible(wheel->Tags)
                        : keepForOSFamily(wheel->Tags, cell.osFamily);
  });
}

core::Result<pypiFileFilter> newPyPIFileFilter(const requirements::EnvironmentMatrix& matrix) {
  const auto platforms = matrix.find(kPlatform);
  // A matrix with python values but no platform values still yields the keep-everything filter.
  if (platforms == matrix.end() || platforms->second.empty()) return pypiFileFilter();
  std::vector<pypiFileCell> cells;
  // Any single bad cell fails the whole filter, so a run never filters with part of its targets.
  for (const requirements::EnvironmentCell& cell : requirements::Cells(matrix)) {
    CORE_ASSIGN_OR_RETURN(pypiFileCell compiled,
                          fileCell(cellValue(cell, kPython), cellValue(cell, kPlatform)));
    cells.push_back(std::move(compiled));
  }
  return pypiFileFilter(std::move(cells));
}

core::Status checkEnvironmentValue(std::string_view axis, std::string_view value, bool resolving) {
  // Python values are checked by pyresolve. Platforms containing ":" get pyresolve's full-form
  // check; bare families are checked here.
  if (axis == kPython) return pyresolve::CheckPython(value);
  if (namesArchitecture(value)) return pyresolve::CheckPlatform(value);
  // The family is checked before the resolving rule, so "freebsd" is reported as unrecognised even
  // when resolving.
  CORE_TRY(osFamilyOnly(value));
  if (resolving) {
    return core::fail(
        "--environment platform=={} names no architecture, which resolving dependencies requires: give the "
        "full form (for example {}) or pass --resolve-dependencies=false to narrow files only",
        value, core::quote(std::string(value) + ":<version>:<architecture>"));
  }
  return {};
}

// The checks run in order. "any" must match exactly. "linux" is matched anywhere, so "manylinux_…"
// and "musllinux_…" count as linux. The others are prefixes, so "win32" and "windows" both give
// windows. The comparison is case-sensitive, so "Linux" gives an empty family.
std::string_view platformOSFamily(std::string_view platform) {
  if (platform == "any") return "any";
  if (platform.find("linux") != std::string_view::npos) return "linux";
  if (platform.starts_with("macos")) return "macos";
  if (platform.starts_with("win")) return "windows";
  return "";
}

// An unrecognised tag platform such as "emscripten_…" keeps the wheel for any family. A wheel with
// several tags is kept if any one of them fits, e.g. "macosx_11_0_arm64.win32" for windows.
bool keepForOSFamily(std::span<const pypkg::tags::Tag> tags, std::string_view family) {
  return std::ranges::any_of(tags, [&](const pypkg::tags::Tag& tag) {
    const std::string_view own = platformOSFamily(tag.Platform);
    return own.empty() || own == "any" || own == family;
  });
}

}  // namespace cmd
