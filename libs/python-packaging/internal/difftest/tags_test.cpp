// Compatible tag lists against packaging.tags: cpython_tags, generic_tags and
// compatible_tags over the platforms of mac_platforms and of the manylinux and
// musllinux generators with a fixed libc version.
//
// Deliberate differences, not compared:
// - Free-threaded targets (cp313t, abi3t): packaging 23.0 predates free threading.
// - A glibc whose major is below its architecture's manylinux floor (glibc 1.x):
//   packaging still lists manylinux_1_* tags; such a glibc earns no manylinux tags
//   here (checked below).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/tags/tags.hpp"

namespace pypkg::difftest {
namespace {

using tags::Target;

// Builds the JSON question the oracle reads for one target. pypy_version is sent only when the
// implementation version is non-zero, so pypy(3, 9, 0, 0) sends none. libc fields go only with
// linux, the mac version only with macos, and windows gets neither.
nlohmann::json describe(const Target& t) {
  nlohmann::json out = {
      {"impl", t.Implementation}, {"python", {t.PyMajor, t.PyMinor}}, {"os", t.OS}, {"arch", t.Arch}};
  if (t.ImplMajor != 0 || t.ImplMinor != 0) {
    out["pypy_version"] = {t.ImplMajor, t.ImplMinor};
  }
  if (t.OS == "linux") {
    out["libc"] = t.Libc;
    out["libc_version"] = {t.LibcMajor, t.LibcMinor};
  } else if (t.OS == "macos") {
    out["mac_version"] = {t.MacMajor, t.MacMinor};
  }
  return out;
}

// Only the implementation and Python version are set. The platform helpers below take the result
// by value and fill in the rest, so one base can be combined with any platform.
Target python(std::string impl, int64_t major, int64_t minor) {
  return Target{.Implementation = std::move(impl), .PyMajor = major, .PyMinor = minor};
}

Target windows(Target t, std::string arch) {
  t.OS = "windows";
  t.Arch = std::move(arch);
  return t;
}

Target linux(Target t, std::string arch, std::string libc, int64_t major, int64_t minor) {
  t.OS = "linux";
  t.Arch = std::move(arch);
  t.Libc = std::move(libc);
  t.LibcMajor = major;
  t.LibcMinor = minor;
  return t;
}

Target macos(Target t, std::string arch, int64_t major, int64_t minor) {
  t.OS = "macos";
  t.Arch = std::move(arch);
  t.MacMajor = major;
  t.MacMinor = minor;
  return t;
}

// Sets the implementation to "pp" and stores PyPy's own version in ImplMajor and ImplMinor,
// separate from the Python version.
Target pypy(int64_t major, int64_t minor, int64_t impl_major, int64_t impl_minor) {
  Target t = python("pp", major, minor);
  t.ImplMajor = impl_major;
  t.ImplMinor = impl_minor;
  return t;
}

// A target that fails to compile is recorded as a failure and gives an empty list, so the caller's
// comparison still runs and shows packaging's full list. Tags keep the order of Tags(), which
// matters because the lists are compared element by element.
std::vector<std::string> ours(const Target& target) {
  const auto matcher = target.Compile();
  EXPECT_TRUE(matcher) << matcher.error().message();
  std::vector<std::string> out;
  if (matcher) {
    for (const tags::Tag& tag : (*matcher)->Tags()) {
      out.push_back(tag.String());
    }
  }
  return out;
}

// Every target is sent in a single Ask call. The answers are matched to targets by index, so the
// order of the questions must follow the order of the targets.
TEST(DifferentialTags, TargetsListTheTagsPackagingLists) {
  const Target targets[] = {
      windows(python("cp", 3, 12), "amd64"),
      windows(python("cp", 3, 8), "x86"),
      windows(python("cp", 3, 11), "arm64"),
      windows(python("cp", 3, 1), "amd64"),
      windows(python("cp", 3, 2), "amd64"),
      windows(python("py", 3, 1), "x86"),
      linux(python("cp", 3, 12), "x86_64", "glibc", 2, 17),
      linux(python("cp", 3, 7), "x86_64", "glibc", 2, 35),
      linux(python("cp", 2, 7), "i686", "glibc", 2, 5),
      linux(python("cp", 3, 11), "aarch64", "glibc", 2, 28),
      linux(python("cp", 3, 12), "aarch64", "glibc", 2, 16),
      linux(python("cp", 3, 12), "x86_64", "glibc", 2, 4),
      linux(python("cp", 3, 13), "riscv64", "glibc", 2, 39),
      linux(python("cp", 3, 13), "loongarch64", "glibc", 2, 36),
      linux(python("cp", 3, 10), "armv7l", "glibc", 2, 31),
      linux(python("cp", 3, 9), "ppc64le", "glibc", 2, 17),
      linux(python("cp", 3, 12), "s390x", "glibc", 3, 2),
      linux(python("cp", 3, 12), "x86_64", "musl", 1, 2),
      linux(python("cp", 3, 6), "aarch64", "musl", 1, 1),
      linux(pypy(3, 10, 7, 3), "x86_64", "glibc", 2, 28),
      linux(pypy(3, 9, 0, 0), "x86_64", "musl", 1, 2),
      linux(python("py", 3, 12), "ppc64", "glibc", 2, 17),
      macos(python("cp", 3, 12), "arm64", 14, 2),
      macos(python("cp", 3, 12), "arm64", 11, 0),
      macos(python("cp", 3, 8), "x86_64", 10, 9),
      macos(python("cp", 3, 8), "x86_64", 10, 3),
      macos(python("cp", 3, 12), "x86_64", 12, 0),
      macos(pypy(3, 10, 7, 3), "arm64", 13, 5),
  };
  std::vector<nlohmann::json> questions;
  for (const Target& target : targets) {
    questions.push_back(describe(target));
  }
  // A failed oracle call stops the test at once, because the loop below indexes the answers.
  const auto answers = Ask("tags", questions);
  ASSERT_TRUE(answers) << answers.error().message();
  for (size_t i = 0; i < std::size(targets); ++i) {
    // Comparing with vector equality checks the priority order of the tags as well as which tags
    // are listed. The question's JSON is printed so a failing target can be identified.
    EXPECT_EQ(ours(targets[i]), (*answers)[i].get<std::vector<std::string>>()) << questions[i].dump();
  }
}

// Only packaging is asked whether it lists the manylinux_1_9 tag. Our side is checked through its
// first tag only.
TEST(DifferentialTags, GlibcBelowTheFloorMajorIsADeliberateDifference) {
  const Target old_glibc = linux(python("cp", 3, 12), "x86_64", "glibc", 1, 9);
  const nlohmann::json question = describe(old_glibc);
  const auto answers = Ask("tags", std::span(&question, 1));
  ASSERT_TRUE(answers) << answers.error().message();
  EXPECT_THAT(answers->front().get<std::vector<std::string>>(),
              ::testing::Contains("cp312-cp312-manylinux_1_9_x86_64"));
  // The plain linux tag coming first means no manylinux tag is ranked above it for glibc 1.9.
  EXPECT_EQ(ours(old_glibc).front(), "cp312-cp312-linux_x86_64");
}

}  // namespace
}  // namespace pypkg::difftest
