/*
 * Tests platform-family classification, building a filter from a matrix, `keep` under family cells
 * and tag cells, the errors for platforms no cell can filter by, and `checkEnvironmentValue` on
 * single values.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_filter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace cmd {
namespace {

using core::testing::IsErrorWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A build failure is recorded as a test failure and yields the keep-everything filter, so the test
// fails on its own checks.
pypiFileFilter Filter(const requirements::EnvironmentMatrix& matrix) {
  auto filter = newPyPIFileFilter(matrix);
  EXPECT_OK(filter);
  return filter ? *std::move(filter) : pypiFileFilter();
}

// Classification is by substring or prefix and is case-sensitive, so "Linux" and "anything" are
// unrecognised.
TEST(PlatformOSFamily, NamesTheFamilyOfPlatformsAndWheelPlatformTags) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"any", "any"},
      {"linux", "linux"},
      {"manylinux_2_17_x86_64", "linux"},
      {"musllinux_1_2_aarch64", "linux"},
      {"macos", "macos"},
      {"macosx_11_0_arm64", "macos"},
      {"win_amd64", "windows"},
      {"win32", "windows"},
      {"windows", "windows"},
      {"emscripten_3_1_58_wasm32", ""},
      {"Linux", ""},
      {"anything", ""},
  };
  for (const auto& [platform, family] : cases) EXPECT_EQ(platformOSFamily(platform), family) << platform;
}

// A python axis alone gives an empty filter, which keeps even a windows wheel.
TEST(PyPIFileFilter, WithoutPlatformsKeepsEveryFile) {
  for (const requirements::EnvironmentMatrix& matrix :
       {requirements::EnvironmentMatrix{}, requirements::EnvironmentMatrix{{"python", {"3.12"}}}}) {
    const pypiFileFilter filter = Filter(matrix);
    EXPECT_TRUE(filter.empty());
    EXPECT_TRUE(filter.keep("numpy-2.0.0-cp312-cp312-win_amd64.whl"));
  }
}

TEST(PyPIFileFilter, OSFamiliesKeepTheirWheelsAndEveryOtherFile) {
  const pypiFileFilter linux = Filter({{"platform", {"linux"}}});
  const pypiFileFilter linux_or_windows = Filter({{"python", {"3.12"}}, {"platform", {"linux", "windows"}}});
  struct Case {
    std::string file;
    bool linux;
    bool linux_or_windows;
  };
  // Family cells are permissive. The emscripten wheel is kept because its platform is
  // unrecognised, and a malformed wheel name is kept as a non-wheel. The macOS wheel is refused by
  // both filters.
  const std::vector<Case> cases = {
      {"numpy-2.0.0-cp312-cp312-manylinux_2_17_x86_64.manylinux2014_x86_64.whl", true, true},
      {"numpy-2.0.0-cp312-cp312-musllinux_1_2_aarch64.whl", true, true},
      {"six-1.16.0-py2.py3-none-any.whl", true, true},
      {"pyodide_pkg-1.0-cp312-cp312-emscripten_3_1_58_wasm32.whl", true, true},
      {"numpy-2.0.0.tar.gz", true, true},
      {"numpy-2.0.0-not-a-wheel.whl", true, true},
      {"numpy-2.0.0-cp312-cp312-macosx_11_0_arm64.whl", false, false},
      {"numpy-2.0.0-cp312-cp312-win_amd64.whl", false, true},
      {"numpy-2.0.0-cp312-cp312-macosx_11_0_arm64.win32.whl", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linux.keep(c.file), c.linux) << c.file;
    EXPECT_EQ(linux_or_windows.keep(c.file), c.linux_or_windows) << c.file;
  }
}

TEST(PyPIFileFilter, TagCellsKeepWheelsTheirInterpreterCanInstall) {
  const pypiFileFilter filter =
      Filter({{"python", {"3.12"}}, {"platform", {"linux:glibc2.17:x86_64", "macos:12:arm64"}}});
  ASSERT_EQ(filter.cells().size(), 2u);
  struct Case {
    std::string file;
    bool kept;
  };
  // Tag cells are stricter than family cells: they refuse a cp311 wheel, a manylinux_2_28 wheel
  // against glibc 2.17, the wrong architecture and the emscripten wheel. They still keep "any"
  // wheels and source distributions.
  const std::vector<Case> cases = {
      {"numpy-2.0.0-cp312-cp312-manylinux_2_17_x86_64.manylinux2014_x86_64.whl", true},
      {"numpy-2.0.0-cp312-cp312-macosx_11_0_arm64.whl", true},
      {"numpy-2.0.0-cp311-cp311-manylinux_2_17_x86_64.whl", false},
      {"numpy-2.0.0-cp312-cp312-manylinux_2_28_x86_64.whl", false},
      {"numpy-2.0.0-cp312-cp312-manylinux_2_17_aarch64.whl", false},
      {"numpy-2.0.0-cp312-cp312-win_amd64.whl", false},
      {"pyodide_pkg-1.0-cp312-cp312-emscripten_3_1_58_wasm32.whl", false},
      {"six-1.16.0-py2.py3-none-any.whl", true},
      {"numpy-2.0.0.tar.gz", true},
  };
  for (const Case& c : cases) EXPECT_EQ(filter.keep(c.file), c.kept) << c.file;
}

TEST(PyPIFileFilter, RefusesPlatformsItCannotFilterBy) {
  struct Case {
    requirements::EnvironmentMatrix matrix;
    std::string error;
  };
  // "any" cannot be a filter platform. One bad value in a list fails the whole filter. An
  // architecture without a python axis fails, and a platform that pyresolve rejects fails with its
  // message.
  const std::vector<Case> cases = {
      {{{"platform", {"any"}}},
       "--environment platform==any is not a recognized operating system (expected \"linux\", \"macos\", or "
       "\"windows\")"},
      {{{"platform", {"linux", "freebsd"}}}, "--environment platform==freebsd is not a recognized"},
      {{{"platform", {"linux:glibc2.17:x86_64"}}},
       "--environment platform linux:glibc2.17:x86_64 names an architecture, which also requires a python "
       "axis "
       "(for example \"--environment python==3.12\")"},
      {{{"python", {"3.12"}}, {"platform", {"linux:nolibc:x86_64"}}}, "pyresolve: "},
  };
  for (const Case& c : cases) EXPECT_THAT(newPyPIFileFilter(c.matrix), IsErrorWith(StartsWith(c.error)));
}

TEST(CheckEnvironmentValue, RefusesEachBadValueOnItsOwn) {
  struct Case {
    std::string axis, value;
    bool resolving;
    std::string error;  // empty: accepted
  };
  // "windows:arm64" passes when not resolving. A bare "linux" passes only when not resolving, and
  // a python value with a bad minor component fails in pyresolve.
  const std::vector<Case> cases = {
      {"python", "3.12", true, ""},
      {"python", "3.x", false, "pyresolve: python version \"3.x\" has an invalid minor component"},
      {"platform", "linux:glibc2.17:x86_64", true, ""},
      {"platform", "windows:arm64", false, ""},
      {"platform", "linux:nolibc:x86_64", false, "pyresolve: "},
      {"platform", "linux", false, ""},
      {"platform", "linux", true,
       "--environment platform==linux names no architecture, which resolving dependencies requires: give the "
       "full form (for example \"linux:<version>:<architecture>\") or pass --resolve-dependencies=false "
       "to narrow files only"},
      // An unknown system is named as such, resolving or not.
      {"platform", "freebsd", true, "--environment platform==freebsd is not a recognized operating system"},
  };
  for (const Case& c : cases) {
    const core::Status checked = checkEnvironmentValue(c.axis, c.value, c.resolving);
    if (c.error.empty()) {
      EXPECT_OK(checked) << c.axis << "==" << c.value;
    } else {
      EXPECT_THAT(checked, IsErrorWith(StartsWith(c.error))) << c.axis << "==" << c.value;
    }
  }
}

}  // namespace
}  // namespace cmd
