/*
 * Tests ServerVersionSupported against a table of versions and kinds written for a build version
 * of 2026.11.0, comparing each refusal with the exact message it formats. Rows cover each kind's
 * minimum and the version just below it, the build version itself and versions above it, and kind
 * values with no minimum. Separate tests check that parse errors pass through unwrapped and how an
 * empty version is treated.
 */
#include "manifest/version_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "buildinfo/buildinfo.hpp"

namespace manifest {
namespace {

// The refusal templates have the build version written in, and each row's version fills the {}.
// fmt::runtime is needed because the template is chosen at run time.
constexpr std::string_view kNewer =
    "Specified `--zelv-version` of {} is newer than this utility. Please use the version bundled with Kavel "
    "Wendry version 2026.11.0.";
constexpr std::string_view kOlder =
    "Specified `--zelv-version` of {} is not compatible this utility. Please use the version bundled with "
    "Kavel Wendry version 2026.11.0.";

struct Case {
  std::string_view version;
  ManifestKind kind;
  std::string_view refusal;  // empty when accepted
};

class ServerVersionSupportedTest : public ::testing::TestWithParam<Case> {};

TEST_P(ServerVersionSupportedTest, AcceptsOrRefuses) {
  // Guards the table: every expected message and every newer-than-build row assume this build
  // version, so a version change fails here instead of in scattered rows.
  ASSERT_EQ(buildinfo::kVersion, "2026.11.0") << "the table below is written for this build version";
  const Case& c = GetParam();
  const core::Status status = ServerVersionSupported(c.version, c.kind);
  if (c.refusal.empty()) {
    // gtest streams the message only when the expectation fails, so error() is read only on a
    // failure.
    EXPECT_TRUE(status.has_value()) << status.error().message();
  } else {
    // ASSERT stops the test here, so error() is never read from a success.
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), fmt::format(fmt::runtime(c.refusal), c.version));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerVersionSupportedTest,
    ::testing::Values(Case{"2023.12.1", KindPyPI, ""}, Case{"2023.12.1", KindCRAN, ""},
                      Case{"2023.12.0", KindPyPI, kOlder}, Case{"2023.12.0", KindCRAN, kOlder},
                      Case{"2024.08.0", KindBioconductor, kOlder}, Case{"2024.08.1", KindBioconductor, ""},
                      Case{"2025.11.0", KindOpenVSX, kOlder}, Case{"2025.12.0", KindOpenVSX, ""},
                      Case{"2026.11.0", KindPyPI, ""}, Case{"2026.11.0", KindCRAN, ""},
                      Case{"2026.11.0", KindBioconductor, ""}, Case{"2026.11.0", KindOpenVSX, ""},
                      Case{"2026.11.1", KindPyPI, kNewer}, Case{"2026.11.1", KindCRAN, kNewer},
                      Case{"2026.11.1", KindBioconductor, kNewer}, Case{"2026.11.1", KindOpenVSX, kNewer},
                      Case{"2027.1.0", KindPyPI, kNewer}, Case{"2027.1.0", KindCRAN, kNewer},
                      Case{"2027.1.0", KindBioconductor, kNewer}, Case{"2027.1.0", KindOpenVSX, kNewer},
                      // 2026.11 equals the build in its numbers and orders before it by its text.
                      Case{"2026.11", KindCRAN, ""},
                      // Without a minimum every version up to the build passes.
                      Case{"0.1", static_cast<ManifestKind>(9), ""},
                      Case{"2026.12", static_cast<ManifestKind>(0), kNewer}));

// Whitespace makes parsing fail, and the parser's own message comes back with no wrapping.
TEST(ServerVersionSupported, ReturnsParseFailuresUnchanged) {
  const core::Status status = ServerVersionSupported("2026.11 beta", KindCRAN);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "unable to parse version that contains whitespace: '2026.11 beta'");
}

// An empty version parses without error and then sorts below the PyPI minimum, so it gets the
// older-version refusal with an empty version in the message.
TEST(ServerVersionSupported, EmptyVersionIsOlderThanEveryMinimum) {
  const core::Status status = ServerVersionSupported("", KindPyPI);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), fmt::format(fmt::runtime(kOlder), ""));
}

}  // namespace
}  // namespace manifest
