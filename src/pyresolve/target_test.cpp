/*
 * Tests of BuildTarget and BuildTagMatcher. They check the marker variables a CPython cell gets on
 * each OS, and compare marker evaluation against packaging.markers through a differential oracle.
 * They check which wheel tags each cell accepts, and that both builders fail with the same
 * prefixed errors for bad texts. The cells cover glibc and musl tokens, a distro baseline, macOS
 * and Windows.
 */
#include "pyresolve/target.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/testing/matchers.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"

namespace pyresolve {
namespace {

using ::core::testing::IsErrorWith;

// A cell's Python text and platform text, as given to the builders.
struct Cell {
  std::string_view python, platform;
};

// Cells over every OS and both ways of naming a Linux C library.
constexpr Cell kCells[] = {
    {"3.12", "linux:glibc2.17:x86_64"}, {"3.9", "linux:glibc2.28:arm64"}, {"3.13", "linux:musl1.2:x86_64"},
    {"3.11", "linux:debian:12:arm64"},  {"3.12", "macos:11:arm64"},       {"3.10", "macos:14:x86_64"},
    {"3.12", "windows:x86_64"},         {"3.13", "windows:arm64"},
};

// Lookup's result is dereferenced without a check, so every name VariableNames lists must be found
// in a built environment.
nlohmann::json environmentJSON(const pypkg::marker::Environment& environment) {
  nlohmann::json values = nlohmann::json::object();
  for (const std::string_view name : pypkg::marker::VariableNames()) {
    values[std::string(name)] = *environment.Lookup(name);
  }
  return values;
}

// One full environment is checked variable by variable. The table then checks the OS-dependent
// variables of other cells.
TEST(BuildTarget, GivesTheMarkerVariablesOfACPythonOnThePlatform) {
  const auto linux_arm = BuildTarget("3.12", "linux:glibc2.17:arm64");
  ASSERT_OK(linux_arm);
  EXPECT_EQ(environmentJSON(linux_arm->Environment), nlohmann::json({
                                                         {"os_name", "posix"},
                                                         {"sys_platform", "linux"},
                                                         {"platform_machine", "aarch64"},
                                                         {"platform_python_implementation", "CPython"},
                                                         {"platform_release", ""},
                                                         {"platform_system", "Linux"},
                                                         {"platform_version", ""},
                                                         {"python_version", "3.12"},
                                                         {"python_full_version", "3.12"},
                                                         {"implementation_name", "cpython"},
                                                         {"implementation_version", "3.12"},
                                                     }));
  EXPECT_EQ(linux_arm->PythonVersion.String(), "3.12");

  struct Case {
    Cell cell;
    std::string_view os_name, sys_platform, platform_system, platform_machine;
  };
  // The machine name follows each OS's own spelling: "aarch64" on Linux, "arm64" on macOS, and
  // upper case "AMD64" or "ARM64" on Windows.
  const Case cases[] = {
      {{"3.9", "linux:debian:12:x86_64"}, "posix", "linux", "Linux", "x86_64"},
      {{"3.9", "macos:11:arm64"}, "posix", "darwin", "Darwin", "arm64"},
      {{"3.9", "macos:15:x86_64"}, "posix", "darwin", "Darwin", "x86_64"},
      {{"3.9", "windows:x86_64"}, "nt", "win32", "Windows", "AMD64"},
      {{"3.9", "windows:arm64"}, "nt", "win32", "Windows", "ARM64"},
  };
  for (const Case& c : cases) {
    const auto target = BuildTarget(c.cell.python, c.cell.platform);
    ASSERT_OK(target) << c.cell.platform;
    const pypkg::marker::Environment& env = target->Environment;
    EXPECT_EQ(env.OsName, c.os_name) << c.cell.platform;
    EXPECT_EQ(env.SysPlatform, c.sys_platform) << c.cell.platform;
    EXPECT_EQ(env.PlatformSystem, c.platform_system) << c.cell.platform;
    EXPECT_EQ(env.PlatformMachine, c.platform_machine) << c.cell.platform;
    // Both version variables are the Python text as written, not a patch release.
    EXPECT_EQ(env.PythonVersion, "3.9") << c.cell.platform;
    EXPECT_EQ(env.PythonFullVersion, "3.9") << c.cell.platform;
  }
}

// The environments of the cells evaluate markers as packaging.markers does
// when handed the same variables.
TEST(DifferentialBuildTarget, MarkersEvaluateAsInPackaging) {
  // The python_full_version comparisons against "3.12.0" and "3.12.1" depend on the full version
  // being just "3.12". The last two markers depend on platform_release and platform_version being
  // empty.
  const std::string_view markers[] = {
      R"(sys_platform == "linux")",
      R"(sys_platform == "darwin" and platform_machine == "arm64")",
      R"(os_name == "nt")",
      R"(platform_system == "Windows" and platform_machine == "AMD64")",
      R"(platform_machine == "aarch64" or platform_machine == "ARM64")",
      R"("arm" in platform_machine)",
      R"(platform_machine != "x86_64")",
      R"(python_version >= "3.11")",
      R"(python_version < "3.10")",
      R"(python_version ~= "3.11")",
      R"(python_version in "3.12 3.13")",
      R"(python_full_version >= "3.12.0")",
      R"(python_full_version == "3.12.1")",
      R"(python_full_version < "3.12.1")",
      R"(implementation_name == "cpython" and platform_python_implementation == "CPython")",
      R"(implementation_version >= "3.11")",
      R"(platform_release == "")",
      R"(platform_version != "")",
  };
  // The questions are built cell by cell, with every marker in turn for each cell, and each
  // carries an empty extra.
  std::vector<nlohmann::json> questions;
  for (const Cell& cell : kCells) {
    const auto target = BuildTarget(cell.python, cell.platform);
    ASSERT_OK(target) << cell.platform;
    for (const std::string_view marker : markers) {
      questions.push_back({{"marker", marker}, {"env", environmentJSON(target->Environment)}, {"extra", ""}});
    }
  }
  // The whole batch goes to the oracle's "markers" question set in one call, and one answer comes
  // back for each question, in order.
  const auto answers = pypkg::difftest::Ask("markers", questions);
  ASSERT_OK(answers);
  ASSERT_EQ(answers->size(), questions.size());
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const auto marker = pypkg::marker::Parse(questions[i]["marker"].get<std::string>());
    ASSERT_OK(marker);
    // The cell is recovered from the loop order. With 18 markers, i = 37 gives kCells[2] (3.13,
    // musl) and the marker at index 1.
    const auto target =
        BuildTarget(kCells[i / std::size(markers)].python, kCells[i / std::size(markers)].platform);
    ASSERT_OK(target);
    // The oracle's answer is compared as an object of the form {"result": bool}.
    EXPECT_EQ(nlohmann::json({{"result", marker->Evaluate(target->Environment, {})}}), (*answers)[i])
        << questions[i].dump();
  }
}

// For each cell, checks wheels that must be accepted and wheels that must be refused for a newer C
// library, another Python, the other libc family, a newer macOS or the other arch.
TEST(BuildTagMatcher, AcceptsTheWheelsACPythonOfTheCellInstalls) {
  struct Case {
    Cell cell;
    std::string_view tag;
    bool compatible;
  };
  // manylinux2014 is accepted on glibc 2.17, macOS 14 still takes a macosx_10_9 wheel, and a
  // pure-Python wheel is accepted on Windows arm64.
  const Case cases[] = {
      {{"3.12", "linux:glibc2.17:x86_64"}, "cp312-cp312-manylinux_2_17_x86_64", true},
      {{"3.12", "linux:glibc2.17:x86_64"}, "cp312-abi3-manylinux2014_x86_64", true},
      {{"3.12", "linux:glibc2.17:x86_64"}, "cp312-cp312-manylinux_2_28_x86_64", false},
      {{"3.12", "linux:glibc2.17:x86_64"}, "cp311-cp311-manylinux_2_17_x86_64", false},
      {{"3.12", "linux:glibc2.17:x86_64"}, "cp312-cp312-musllinux_1_2_x86_64", false},
      {{"3.12", "linux:glibc2.17:arm64"}, "cp312-cp312-manylinux_2_17_aarch64", true},
      {{"3.12", "linux:debian:12:x86_64"}, "cp312-cp312-manylinux_2_36_x86_64", true},
      {{"3.12", "linux:debian:12:x86_64"}, "cp312-cp312-manylinux_2_37_x86_64", false},
      {{"3.11", "linux:musl1.2:arm64"}, "cp311-cp311-musllinux_1_2_aarch64", true},
      {{"3.11", "linux:musl1.2:arm64"}, "cp311-cp311-manylinux_2_17_aarch64", false},
      {{"3.12", "macos:11:arm64"}, "cp312-cp312-macosx_11_0_arm64", true},
      {{"3.12", "macos:11:arm64"}, "cp312-cp312-macosx_12_0_arm64", false},
      {{"3.12", "macos:14:x86_64"}, "cp312-cp312-macosx_10_9_x86_64", true},
      {{"3.12", "windows:x86_64"}, "cp312-cp312-win_amd64", true},
      {{"3.12", "windows:x86_64"}, "cp312-cp312-win_arm64", false},
      {{"3.12", "windows:arm64"}, "cp312-cp312-win_arm64", true},
      {{"3.12", "windows:arm64"}, "py3-none-any", true},
  };
  for (const Case& c : cases) {
    const auto matcher = BuildTagMatcher(c.cell.python, c.cell.platform);
    ASSERT_OK(matcher) << c.cell.platform;
    const auto tags = pypkg::tags::ParseTag(c.tag);
    ASSERT_OK(tags) << c.tag;
    // The matcher is held by shared_ptr, so the result is dereferenced twice.
    EXPECT_EQ((*matcher)->IsCompatible(*tags), c.compatible)
        << c.cell.python << " " << c.cell.platform << " " << c.tag;
  }
}

// Each bad text must give the identical message from both builders, because both read the cell
// through the same path.
TEST(BuildTargetAndMatcher, ReportTheCellErrorsAlike) {
  struct Case {
    Cell cell;
    std::string_view error;
  };
  const Case cases[] = {
      {{"3", "linux:glibc2.17:x86_64"}, R"(pyresolve: python version "3" must be exactly "major.minor")"},
      {{"3.12.1", "linux:glibc2.17:x86_64"},
       R"(pyresolve: python version "3.12.1" must be exactly "major.minor")"},
      {{"x.12", "linux:glibc2.17:x86_64"},
       R"(pyresolve: python version "x.12" has an invalid major component)"},
      // The Python text is read before the platform text.
      {{"3.x", "bsd:x86_64"}, R"(pyresolve: python version "3.x" has an invalid minor component)"},
      {{"3.12", "bsd:x86_64"},
       R"(pyresolve: unrecognized platform OS "bsd" (expected "linux", "macos", or "windows"))"},
      {{"3.12", "linux:glibc:x86_64"},
       R"(pyresolve: no recorded baseline for distro "glibc" release "x86_64")"},
      {{"3.12", "macos:10:x86_64"},
       R"(pyresolve: macos major version 10 is not supported: name macOS 11 or later, which this platform grammar can express (for example "macos:14:arm64"))"},
      {{"3.12", "windows:x86"}, R"(pyresolve: unrecognized arch "x86" (expected one of [x86_64 arm64]))"},
  };
  // Both builders are run on every case, so a divergence in either error path shows up.
  for (const Case& c : cases) {
    EXPECT_THAT(BuildTarget(c.cell.python, c.cell.platform), IsErrorWith(c.error)) << c.cell.platform;
    EXPECT_THAT(BuildTagMatcher(c.cell.python, c.cell.platform), IsErrorWith(c.error)) << c.cell.platform;
  }
}

// Texts that pass the cell readers but are refused by the environment builder or the tag compiler,
// with the cell named in the message.
TEST(BuildTargetAndMatcher, NameTheCellWhenTheirBuildersRefuseIt) {
  // A signed major reads as an integer but is no version for the environment builder.
  EXPECT_THAT(BuildTarget("+3.12", "windows:x86_64"),
              IsErrorWith(R"(pyresolve: build environment for python "+3.12" platform "windows:x86_64": )"
                          R"(marker: cannot derive python_version from python_full_version "+3.12": )"
                          "malformed version: +3.12"));
  // Python 0.x has a marker environment but no wheel tags.
  EXPECT_OK(BuildTarget("0.12", "windows:x86_64"));
  // The same text that builds an environment is refused when the tag matcher is compiled.
  EXPECT_THAT(BuildTagMatcher("0.12", "windows:x86_64"),
              IsErrorWith(R"(pyresolve: compile matcher for python "0.12" platform "windows:x86_64": )"
                          "unsupported or invalid target: invalid Python version 0.12"));
  // Only the prefix is checked here, so the tag compiler's own wording of the refusal is left
  // free.
  EXPECT_THAT(BuildTagMatcher("3.12", "linux:glibc0.0:x86_64"),
              IsErrorWith(::testing::StartsWith(
                  R"(pyresolve: compile matcher for python "3.12" platform "linux:glibc0.0:x86_64": )")));
}

}  // namespace
}  // namespace pyresolve
