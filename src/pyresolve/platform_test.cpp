/*
 * Table-driven tests of the two cell-text readers. parsePythonMinorVersion is checked on accepted
 * and refused Python texts. platformTarget is checked on every accepted platform form against the
 * target fields it must set. It is also checked on malformed texts, where the exact error pins the
 * order in which faults are found. Each failed expectation is reported with its input text.
 */
#include "internal/platform.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace pyresolve {
namespace {

using ::core::testing::IsErrorWith;

// Shows the integer reader's leniency (signs, leading zeros, "-0" as zero) and where it still
// refuses, including a minor too large for 64 bits.
TEST(ParsePythonMinorVersion, ReadsExactlyTwoNonNegativeIntegers) {
  struct Case {
    std::string_view text;
    int64_t major, minor;
    std::string_view error;  // empty when the text reads
  };
  const Case cases[] = {
      {"3.12", 3, 12, ""},
      {"0.0", 0, 0, ""},
      {"+3.012", 3, 12, ""},  // the integer reader takes a sign and leading zeros
      {"-0.7", 0, 7, ""},
      {"3", 0, 0, R"(python version "3" must be exactly "major.minor")"},
      {"3.12.1", 0, 0, R"(python version "3.12.1" must be exactly "major.minor")"},
      {"", 0, 0, R"(python version "" must be exactly "major.minor")"},
      {"-3.12", 0, 0, R"(python version "-3.12" has an invalid major component)"},
      {"py3.12", 0, 0, R"(python version "py3.12" has an invalid major component)"},
      {" 3.12", 0, 0, R"(python version " 3.12" has an invalid major component)"},
      {"3.", 0, 0, R"(python version "3." has an invalid minor component)"},
      {"3.-1", 0, 0, R"(python version "3.-1" has an invalid minor component)"},
      {"3.+-1", 0, 0, R"(python version "3.+-1" has an invalid minor component)"},
      {"3.99999999999999999999", 0, 0,
       R"(python version "3.99999999999999999999" has an invalid minor component)"},
  };
  // A case with an empty error must read to its major and minor. Any other case must fail with
  // exactly that message.
  for (const Case& c : cases) {
    const auto version = parsePythonMinorVersion(c.text);
    if (c.error.empty()) {
      ASSERT_OK(version) << c.text;
      EXPECT_EQ(version->major, c.major) << c.text;
      EXPECT_EQ(version->minor, c.minor) << c.text;
    } else {
      EXPECT_THAT(version, IsErrorWith(c.error)) << c.text;
    }
  }
}

// The target fields a platform text sets; the Python fields are not its business.
struct Want {
  std::string_view os, arch, libc;
  int64_t libc_major = 0, libc_minor = 0, mac_major = 0;
};

// Covers the two Linux forms, both arches on each OS, and the arch spellings each OS translates
// to.
TEST(PlatformTarget, ReadsEveryForm) {
  struct Case {
    std::string_view platform;
    Want want;
  };
  // "glibc2.028" reads 28 through a leading zero. The distro rows take their C library from the
  // recorded baselines, e.g. alpine 3.20 gives musl 1.2.
  const Case cases[] = {
      {"linux:glibc2.17:x86_64", {"linux", "x86_64", "glibc", 2, 17}},
      {"linux:glibc2.17:arm64", {"linux", "aarch64", "glibc", 2, 17}},
      {"linux:musl1.2:arm64", {"linux", "aarch64", "musl", 1, 2}},
      {"linux:glibc2.028:x86_64", {"linux", "x86_64", "glibc", 2, 28}},
      {"linux:debian:12:x86_64", {"linux", "x86_64", "glibc", 2, 36}},
      {"linux:Rocky_Linux: 9 :arm64",
       {"linux", "aarch64", "glibc", 2, 34}},  // the baseline key's spelling rules
      {"linux:alpine:3.20:x86_64", {"linux", "x86_64", "musl", 1, 2}},
      {"macos:11:arm64", {"macos", "arm64", "", 0, 0, 11}},
      {"macos:14:x86_64", {"macos", "x86_64", "", 0, 0, 14}},
      {"windows:x86_64", {"windows", "amd64", ""}},
      {"windows:arm64", {"windows", "arm64", ""}},
  };
  for (const Case& c : cases) {
    const auto target = platformTarget(c.platform);
    ASSERT_OK(target) << c.platform;
    EXPECT_EQ(target->OS, c.want.os) << c.platform;
    EXPECT_EQ(target->Arch, c.want.arch) << c.platform;
    EXPECT_EQ(target->Libc, c.want.libc) << c.platform;
    EXPECT_EQ(target->LibcMajor, c.want.libc_major) << c.platform;
    EXPECT_EQ(target->LibcMinor, c.want.libc_minor) << c.platform;
    EXPECT_EQ(target->MacMajor, c.want.mac_major) << c.platform;
    // No platform form sets the macOS minor or free-threading, so both must stay at their defaults
    // for every case.
    EXPECT_EQ(target->MacMinor, 0) << c.platform;
    EXPECT_FALSE(target->FreeThreaded) << c.platform;
  }
}

// Each malformed text must fail with the message of the first check it breaks, in the order the
// readers apply their checks.
TEST(PlatformTarget, RefusesWithTheMessageOfTheFirstFault) {
  const std::string linux_form =
      R"(linux platform must be "linux:<distro>:<release>:<arch>" or "linux:<glibc|musl><major>.<minor>:<arch>")";
  // The list of accepted arches that follows every unrecognized-arch message.
  const std::string bad_arch = R"( (expected one of [x86_64 arm64]))";
  struct Case {
    std::string_view platform;
    std::string error;
  };
  // The macOS cases show that the part count is checked before the major is read, and that a
  // signed major reaches the release check.
  const Case cases[] = {
      {"", R"(unrecognized platform OS "" (expected "linux", "macos", or "windows"))"},
      {"Linux:glibc2.17:x86_64",
       R"(unrecognized platform OS "Linux" (expected "linux", "macos", or "windows"))"},
      {"darwin:14:arm64", R"(unrecognized platform OS "darwin" (expected "linux", "macos", or "windows"))"},
      {"linux", linux_form},
      {"linux:x86_64", linux_form},
      {"linux:debian:12:x86_64:extra", linux_form},
      // A C library token that does not read is reported as a missing baseline,
      // the token standing for the distribution and the arch for the release.
      {"linux:glibc:x86_64", R"(no recorded baseline for distro "glibc" release "x86_64")"},
      {"linux:glibc2.17.1:x86_64", R"(no recorded baseline for distro "glibc2.17.1" release "x86_64")"},
      {"linux:glibc2:x86_64", R"(no recorded baseline for distro "glibc2" release "x86_64")"},
      {"linux:musl.2:arm64", R"(no recorded baseline for distro "musl.2" release "arm64")"},
      {"linux:uclibc0.9:x86_64", R"(no recorded baseline for distro "uclibc0.9" release "x86_64")"},
      {"linux:rhel:9:x86_64", R"(no recorded baseline for distro "rhel" release "9")"},
      {"linux:ubuntu:22.4:x86_64", R"(no recorded baseline for distro "ubuntu" release "22.4")"},
      // The baseline is looked up before the arch is read.
      {"linux:rhel:9:ppc", R"(no recorded baseline for distro "rhel" release "9")"},
      {"linux:glibc2.17:X86_64", R"(unrecognized arch "X86_64")" + bad_arch},
      {"linux:glibc2.17:aarch64", R"(unrecognized arch "aarch64")" + bad_arch},
      {"linux:debian:12:amd64", R"(unrecognized arch "amd64")" + bad_arch},
      {"macos:14", R"(macos platform must be "macos:<major>:<arch>")"},
      {"macos:14.2:arm64:x", R"(macos platform must be "macos:<major>:<arch>")"},
      {"macos:14.2:arm64", R"(macos major version "14.2" is not numeric)"},
      {"macos:sonoma:arm64", R"(macos major version "sonoma" is not numeric)"},
      {"macos:10:x86_64",
       R"(macos major version 10 is not supported: name macOS 11 or later, which this platform grammar can express (for example "macos:14:arm64"))"},
      {"macos:-1:arm64",
       R"(macos major version -1 is not supported: name macOS 11 or later, which this platform grammar can express (for example "macos:14:arm64"))"},
      // The arch is read before the release is judged.
      {"macos:10:ppc", R"(unrecognized arch "ppc")" + bad_arch},
      {"windows", R"(windows platform must be "windows:<arch>")"},
      {"windows:x86_64:extra", R"(windows platform must be "windows:<arch>")"},
      {"windows:x86", R"(unrecognized arch "x86")" + bad_arch},
  };
  // Only the error is checked, since none of these texts may yield a target.
  for (const Case& c : cases) {
    EXPECT_THAT(platformTarget(c.platform), IsErrorWith(c.error)) << c.platform;
  }
}

}  // namespace
}  // namespace pyresolve
