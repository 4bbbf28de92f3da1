/*
 * Checks System's key string, emptiness test and platform equality on an Ubuntu 22.04 target built
 * by Jammy, changing one field at a time.
 */
#include "sysreqs/types/system.hpp"

#include <gtest/gtest.h>

namespace types {
namespace {

// The tests rely on an empty r_version parsing to a version that String leaves out, as the
// expectations with "" show.
System Jammy(std::string architecture, std::string r_version) {
  return System{.Name = "jammy",
                .OS = "linux",
                .Distribution = "ubuntu",
                .Release = "22.04",
                .Architecture = std::move(architecture),
                .RVersion = util::ParseNewVersion(r_version).value(),
                .Tag = "4.5-jammy"};
}

TEST(System, StringLeavesOutMissingParts) {
  EXPECT_EQ(Jammy("x86_64", "4.5.0").String(), "linux-ubuntu-22.04_x86_64_4.5.0");
  EXPECT_EQ(Jammy("", "").String(), "linux-ubuntu-22.04");
  EXPECT_EQ(Jammy("arm64", "").String(), "linux-ubuntu-22.04_arm64");
  EXPECT_EQ(Jammy("", "4.5.0").String(), "linux-ubuntu-22.04_4.5.0");
}

TEST(System, IsEmptyUnlessOsDistributionAndReleaseAreGiven) {
  EXPECT_FALSE(Jammy("", "").IsEmpty());
  EXPECT_TRUE(System{}.IsEmpty());
  // Blanks each of the three required fields in turn through a member pointer; the streamed String
  // names the failing case.
  for (std::string System::*part : {&System::OS, &System::Distribution, &System::Release}) {
    System system = Jammy("x86_64", "4.5.0");
    system.*part = "";
    EXPECT_TRUE(system.IsEmpty()) << system.String();
  }
}

TEST(System, EqualsComparesThePlatformOnly) {
  System other = Jammy("x86_64", "4.4.0");
  other.Name = "ubuntu-jammy";
  other.Tag = "4.4-jammy";
  other.Validate = true;
  // Name, Tag, Validate and R version all differ here, yet Equals holds.
  EXPECT_TRUE(Jammy("x86_64", "4.5.0").Equals(other));
  EXPECT_FALSE(Jammy("x86_64", "4.5.0").Equals(Jammy("arm64", "4.5.0")));
  other = Jammy("x86_64", "4.5.0");
  // "22.4" and "22.04" differ only as text: releases compare exactly, not as versions.
  other.Release = "22.4";
  EXPECT_FALSE(Jammy("x86_64", "4.5.0").Equals(other));
}

}  // namespace
}  // namespace types
