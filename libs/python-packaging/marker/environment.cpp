#include "python-packaging/marker/environment.hpp"

#include <array>

#include "core/text.hpp"
#include "python-packaging/version/version.hpp"

namespace pypkg::marker {

namespace {

struct Variable {
  std::string_view name;
  std::string Environment::*field;
};

constexpr std::array<Variable, 11> kVariables = {{
    {"os_name", &Environment::OsName},
    {"sys_platform", &Environment::SysPlatform},
    {"platform_machine", &Environment::PlatformMachine},
    {"platform_python_implementation", &Environment::PlatformPythonImplementation},
    {"platform_release", &Environment::PlatformRelease},
    {"platform_system", &Environment::PlatformSystem},
    {"platform_version", &Environment::PlatformVersion},
    {"python_version", &Environment::PythonVersion},
    {"python_full_version", &Environment::PythonFullVersion},
    {"implementation_name", &Environment::ImplementationName},
    {"implementation_version", &Environment::ImplementationVersion},
}};

core::Error unknownVariable(std::string_view name) {
  return core::wrapf(ErrUnknownMarkerVariable(), "{}: {}", ErrUnknownMarkerVariable(), core::quote(name));
}

// Windows names its machines in upper case, except "x86".
std::string windowsPlatformMachine(std::string_view arch) {
  if (arch == "x86") {
    return "x86";
  }
  std::string machine(arch);
  for (char& c : machine) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return machine;
}

// "3.12.1" -> "3.12": the release's first two numbers.
core::Result<std::string> majorMinor(const std::string& full_version) {
  if (auto parsed = version::Parse(full_version); !parsed) {
    return std::unexpected(core::wrapf(parsed.error(),
                                       "marker: cannot derive python_version from python_full_version {}: {}",
                                       core::quote(full_version), parsed.error()));
  }
  std::string_view release = full_version;
  while (!release.empty() && (release.front() == 'v' || release.front() == 'V')) {
    release.remove_prefix(1);
  }
  if (const size_t bang = release.find('!'); bang != std::string_view::npos) {
    release.remove_prefix(bang + 1);
  }
  release = release.substr(0, release.find_first_not_of("0123456789."));
  const size_t first_dot = release.find('.');
  if (first_dot != std::string_view::npos && first_dot > 0) {
    const std::string_view minor =
        release.substr(first_dot + 1, release.find('.', first_dot + 1) - first_dot - 1);
    if (!minor.empty()) {
      return std::string(release.substr(0, first_dot + 1 + minor.size()));
    }
  }
  return core::fail("marker: cannot derive python_version from python_full_version {}",
                    core::quote(full_version));
}

}  // namespace

const core::Error& ErrUnknownMarkerVariable() {
  static const core::Error err("unknown PEP 508 marker variable");
  return err;
}

const core::Error& ErrUnsupportedTarget() {
  static const core::Error err("unsupported target for marker environment");
  return err;
}

std::span<const std::string_view> VariableNames() {
  static constexpr auto kNames = [] {
    std::array<std::string_view, kVariables.size()> names;
    for (size_t i = 0; i < kVariables.size(); ++i) {
      names[i] = kVariables[i].name;
    }
    return names;
  }();
  return kNames;
}

std::string Environment::*environmentField(std::string_view name) {
  for (const Variable& variable : kVariables) {
    if (variable.name == name) {
      return variable.field;
    }
  }
  return nullptr;
}

std::string_view envVarValue(const Environment& env, std::string_view name) {
  const auto field = environmentField(name);
  return field != nullptr ? std::string_view(env.*field) : std::string_view();
}

core::Result<std::string> Environment::Lookup(std::string_view name) const {
  const auto field = environmentField(name);
  if (field == nullptr) {
    return std::unexpected(unknownVariable(name));
  }
  return this->*field;
}

core::Result<Environment> Environment::With(
    const std::map<std::string, std::string, std::less<>>& values) const {
  Environment out = *this;
  for (const auto& [name, value] : values) {
    const auto field = environmentField(name);
    if (field == nullptr) {
      return std::unexpected(unknownVariable(name));
    }
    out.*field = value;
  }
  return out;
}

core::Result<Environment> EnvironmentFromTarget(std::string_view implementation_name,
                                                std::string_view platform_python_implementation,
                                                std::string_view python_full_version,
                                                std::string_view implementation_version,
                                                const tags::Target& target) {
  Environment env;
  if (target.OS == "linux") {
    env.OsName = "posix", env.SysPlatform = "linux", env.PlatformSystem = "Linux",
    env.PlatformMachine = target.Arch;
  } else if (target.OS == "macos") {
    env.OsName = "posix", env.SysPlatform = "darwin", env.PlatformSystem = "Darwin",
    env.PlatformMachine = target.Arch;
  } else if (target.OS == "windows") {
    env.OsName = "nt", env.SysPlatform = "win32", env.PlatformSystem = "Windows";
    env.PlatformMachine = windowsPlatformMachine(target.Arch);
  } else {
    return std::unexpected(core::wrapf(ErrUnsupportedTarget(), "{}: unsupported OS {}",
                                       ErrUnsupportedTarget(), core::quote(target.OS)));
  }
  env.ImplementationName = implementation_name;
  env.PlatformPythonImplementation = platform_python_implementation;
  env.ImplementationVersion = implementation_version;
  // A local version label needs text after its "+".
  env.PythonFullVersion = python_full_version;
  if (env.PythonFullVersion.ends_with('+')) {
    env.PythonFullVersion += "local";
  }
  auto python_version = majorMinor(env.PythonFullVersion);
  if (!python_version) {
    return std::unexpected(python_version.error());
  }
  env.PythonVersion = std::move(*python_version);
  return env;
}

}  // namespace pypkg::marker
