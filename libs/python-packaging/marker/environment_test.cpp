#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "python-packaging/marker/marker.hpp"

namespace pypkg::marker {
namespace {

tags::Target target(std::string os, std::string arch) {
  return tags::Target{
      .Implementation = "cp", .PyMajor = 3, .PyMinor = 12, .OS = std::move(os), .Arch = std::move(arch)};
}

TEST(EnvironmentFromTarget, DerivesPlatformVariablesFromOsAndArch) {
  struct Case {
    std::string os, arch;
    std::string os_name, sys_platform, platform_system, platform_machine;
  };
  const Case cases[] = {
      {"linux", "aarch64", "posix", "linux", "Linux", "aarch64"},
      {"macos", "arm64", "posix", "darwin", "Darwin", "arm64"},
      {"windows", "amd64", "nt", "win32", "Windows", "AMD64"},
      {"windows", "arm64", "nt", "win32", "Windows", "ARM64"},
      {"windows", "x86", "nt", "win32", "Windows", "x86"},
      {"windows", "ia64", "nt", "win32", "Windows", "IA64"},
  };
  for (const auto& c : cases) {
    const auto env = EnvironmentFromTarget("cpython", "CPython", "3.12", "3.12", target(c.os, c.arch));
    ASSERT_TRUE(env) << env.error().message();
    EXPECT_EQ(env->OsName, c.os_name);
    EXPECT_EQ(env->SysPlatform, c.sys_platform);
    EXPECT_EQ(env->PlatformSystem, c.platform_system);
    EXPECT_EQ(env->PlatformMachine, c.platform_machine);
    EXPECT_EQ(env->ImplementationName, "cpython");
    EXPECT_EQ(env->PlatformPythonImplementation, "CPython");
    EXPECT_EQ(env->ImplementationVersion, "3.12");
    EXPECT_EQ(env->PlatformRelease, "");
    EXPECT_EQ(env->PlatformVersion, "");
  }
  const auto freebsd =
      EnvironmentFromTarget("cpython", "CPython", "3.12", "3.12", target("freebsd", "amd64"));
  ASSERT_FALSE(freebsd);
  EXPECT_EQ(freebsd.error().message(),
            "unsupported target for marker environment: unsupported OS \"freebsd\"");
  EXPECT_TRUE(core::is(freebsd.error(), ErrUnsupportedTarget()));
}

TEST(EnvironmentFromTarget, DerivesPythonVersionFromTheFullVersion) {
  struct Case {
    std::string_view full;
    std::string_view python_full_version, python_version;
  };
  const Case cases[] = {
      {"3.13.0+", "3.13.0+local", "3.13"},
      {"3.12", "3.12", "3.12"},
      {"1!3.12.1", "1!3.12.1", "3.12"},
      {"v3.11.4rc1", "v3.11.4rc1", "3.11"},
  };
  for (const auto& c : cases) {
    const auto env = EnvironmentFromTarget("cpython", "CPython", c.full, c.full, target("linux", "x86_64"));
    ASSERT_TRUE(env) << c.full << ": " << env.error().message();
    EXPECT_EQ(env->PythonFullVersion, c.python_full_version);
    EXPECT_EQ(env->PythonVersion, c.python_version);
  }
  const auto single = EnvironmentFromTarget("cpython", "CPython", "3", "3", target("linux", "x86_64"));
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message(), "marker: cannot derive python_version from python_full_version \"3\"");
  EXPECT_EQ(single.error().cause(), nullptr);
  const auto garbage = EnvironmentFromTarget("cpython", "CPython", "x", "x", target("linux", "x86_64"));
  ASSERT_FALSE(garbage);
  EXPECT_THAT(garbage.error().message(),
              ::testing::StartsWith("marker: cannot derive python_version from python_full_version \"x\": "));
  EXPECT_NE(garbage.error().cause(), nullptr);
}

TEST(Environment, LookupAndWithKnowOnlyTheElevenVariables) {
  EXPECT_THAT(
      VariableNames(),
      ::testing::ElementsAre("os_name", "sys_platform", "platform_machine", "platform_python_implementation",
                             "platform_release", "platform_system", "platform_version", "python_version",
                             "python_full_version", "implementation_name", "implementation_version"));
  const Environment env{.OsName = "posix", .PythonVersion = "3.12"};
  EXPECT_EQ(env.Lookup("python_version").value_or(""), "3.12");
  const auto extra = env.Lookup("extra");
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().message(), "unknown PEP 508 marker variable: \"extra\"");
  EXPECT_TRUE(core::is(extra.error(), ErrUnknownMarkerVariable()));

  const auto changed = env.With({{"os_name", "nt"}, {"python_version", "3.13"}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->OsName, "nt");
  EXPECT_EQ(changed->PythonVersion, "3.13");
  EXPECT_EQ(changed->SysPlatform, "");
  const auto unknown = env.With({{"os_name", "nt"}, {"python", "3"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown PEP 508 marker variable: \"python\"");
}

}  // namespace
}  // namespace pypkg::marker
