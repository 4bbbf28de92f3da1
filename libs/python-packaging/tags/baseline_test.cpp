#include "python-packaging/tags/baseline.hpp"

#include <gtest/gtest.h>

namespace pypkg::tags {
namespace {

TEST(LookupBaseline, NormalisesTheDistroNameButNotTheRelease) {
  struct Case {
    std::string_view distro, release;
    std::string_view want;  // String() of the row, empty when there is none
  };
  const Case cases[] = {
      {" Ubuntu ", "22.04", "ubuntu 22.04 (glibc 2.35)"},
      {"ubuntu", " 26.04\t", "ubuntu 26.04 (glibc 2.43)"},
      {"ubuntu", "22.4", ""},
      {"amzn", "2", "amazonlinux 2 (glibc 2.26)"},
      {"Amazon", "2", "amazonlinux 2 (glibc 2.26)"},
      {"Rocky_Linux", "9", "rocky 9 (glibc 2.34)"},
      {"alma-linux", "8", "almalinux 8 (glibc 2.28)"},
      {"opensuse", "15.6", "opensuse-leap 15.6 (glibc 2.38)"},
      {"alpine-linux", "3.20", "alpine 3.20 (musl 1.2)"},
      {"centos_stream", "10", "centos-stream 10 (glibc 2.39)"},
      {"debian", "13", "debian 13 (glibc 2.41)"},
      {"rhel", "9", ""},
      {"amazonlinux", "2023", ""},
      {"alpine", "edge", ""},
  };
  for (const auto& c : cases) {
    const auto row = LookupBaseline(c.distro, c.release);
    EXPECT_EQ(row ? row->String() : "", c.want) << c.distro << " " << c.release;
  }
}

TEST(Baseline, ApplySetsOnlyTheLibc) {
  const auto debian = LookupBaseline("debian", "12");
  ASSERT_TRUE(debian);
  const Target musl{.Implementation = "cp",
                    .PyMajor = 3,
                    .PyMinor = 12,
                    .OS = "linux",
                    .Arch = "aarch64",
                    .Libc = "musl",
                    .LibcMajor = 1,
                    .LibcMinor = 2};
  const Target applied = debian->Apply(musl);
  EXPECT_EQ(applied.Libc, "glibc");
  EXPECT_EQ(applied.LibcMajor, 2);
  EXPECT_EQ(applied.LibcMinor, 36);
  EXPECT_EQ(applied.OS, "linux");
  EXPECT_EQ(applied.Arch, "aarch64");
  EXPECT_EQ(applied.PyMinor, 12);
}

}  // namespace
}  // namespace pypkg::tags
