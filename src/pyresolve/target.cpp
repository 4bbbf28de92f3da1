/*
 * Turns a cell's Python text and platform text into a CPython target. The Python text is read
 * first, then the platform text. The implementation "cp" and the Python version are then set on
 * the platform's tag target. From that target, BuildTarget derives a marker environment and a
 * parsed Python version, and BuildTagMatcher compiles a wheel-tag matcher. The two Check functions
 * validate one text alone with the same readers. All errors are wrapped with a "pyresolve: "
 * prefix.
 */
#include "pyresolve/target.hpp"

#include "core/text.hpp"
#include "internal/platform.hpp"

namespace pyresolve {
namespace {

// The tag target of a CPython of the cell's version on the cell's platform.
core::Result<pypkg::tags::Target> cpythonTarget(std::string_view python, std::string_view platform) {
  // The Python text is read first, so when both texts are bad, the Python error is the one
  // reported.
  auto version = parsePythonMinorVersion(python);
  if (!version) {
    return core::fail(core::wrapf(version.error(), "pyresolve: {}", version.error()));
  }
  auto target = platformTarget(platform);
  if (!target) {
    return core::fail(core::wrapf(target.error(), "pyresolve: {}", target.error()));
  }
  // platformTarget leaves the Python fields at their defaults, so they are filled in here from the
  // parsed text.
  target->Implementation = "cp";
  target->PyMajor = version->major;
  target->PyMinor = version->minor;
  return target;
}

}  // namespace

core::Status CheckPython(std::string_view python) {
  if (auto version = parsePythonMinorVersion(python); !version) {
    return core::fail(core::wrapf(version.error(), "pyresolve: {}", version.error()));
  }
  return {};
}

core::Status CheckPlatform(std::string_view platform) {
  if (auto target = platformTarget(platform); !target) {
    return core::fail(core::wrapf(target.error(), "pyresolve: {}", target.error()));
  }
  return {};
}

core::Result<TargetEnvironment> BuildTarget(std::string_view python, std::string_view platform) {
  CORE_ASSIGN_OR_RETURN(const pypkg::tags::Target target, cpythonTarget(python, platform));
  // The Python text is passed as written in two places. The tests show it as python_version,
  // python_full_version and implementation_version ("3.12").
  auto environment = pypkg::marker::EnvironmentFromTarget("cpython", "CPython", python, python, target);
  if (!environment) {
    return core::fail(core::wrapf(environment.error(),
                                  "pyresolve: build environment for python {} platform {}: {}",
                                  core::quote(python), core::quote(platform), environment.error()));
  }
  // The same text is parsed as a version for Requires-Python tests. A signed text such as "+3.12"
  // has already failed in the environment builder above.
  auto version = pypkg::version::Parse(python);
  if (!version) {
    return core::fail(core::wrapf(version.error(), "pyresolve: python version {}: {}", core::quote(python),
                                  version.error()));
  }
  return TargetEnvironment{.Environment = *std::move(environment), .PythonVersion = *std::move(version)};
}

core::Result<std::shared_ptr<const pypkg::tags::Matcher>> BuildTagMatcher(std::string_view python,
                                                                          std::string_view platform) {
  CORE_ASSIGN_OR_RETURN(const pypkg::tags::Target target, cpythonTarget(python, platform));
  // Compiling can refuse a target that both readers accepted, e.g. Python 0.12 or glibc0.0 in the
  // tests.
  auto matcher = target.Compile();
  if (!matcher) {
    return core::fail(core::wrapf(matcher.error(), "pyresolve: compile matcher for python {} platform {}: {}",
                                  core::quote(python), core::quote(platform), matcher.error()));
  }
  return matcher;
}

}  // namespace pyresolve
