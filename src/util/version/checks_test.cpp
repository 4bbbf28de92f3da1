#include "util/version/checks.hpp"

#include <gtest/gtest.h>

namespace util::version {
namespace {

std::string Same(std::string_view text) {
  return std::string(text);
}

// Enough of the CRAN clean-up for these cases: other characters read as dots.
std::string Dotted(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = (c >= '0' && c <= '9') ? c : '.';
  }
  return out;
}

TEST(RCheckSpecifier, ChecksSanitisedVersions) {
  EXPECT_EQ(RCheckSpecifier(">= 3.5.0", "3.5.1", Dotted), true);
  EXPECT_EQ(RCheckSpecifier(">= 3.5.0", "3.4.9", Dotted), false);
  EXPECT_EQ(RCheckSpecifier(">= 0.9-10", "0.9.12", Dotted), true);  // "-" reads as "."
  EXPECT_EQ(RCheckSpecifier("< 1.0 || >= 2.0", "2.1", Dotted), true);
  EXPECT_EQ(RCheckSpecifier("", "1.0", Dotted), true);
  EXPECT_EQ(RCheckSpecifier(">= 1.0a1", "1.0b1", Same), true);  // pre-releases are not filtered
}

TEST(RCheckSpecifier, UnreadableVersionIsNoMatch) {
  EXPECT_EQ(RCheckSpecifier(">= 3.5.0", "three", Dotted), false);
  EXPECT_EQ(RCheckSpecifier(">= 3.5.0", "", Dotted), false);
  // Even with a bad specifier: the version is read first.
  EXPECT_EQ(RCheckSpecifier(">= x", "three", Dotted), false);
}

TEST(RCheckSpecifier, BadSpecifierIsAnError) {
  const auto result = RCheckSpecifier(">= 3.5.0 ||", "3.5.1", Dotted);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      result.error().message(),
      R"(improper constraint: empty || segment in ">= 3.5.0 ||" (a leading, trailing or doubled || is not allowed))");
  const auto unparsed = RCheckSpecifier(">= 1.x", "3.5.1", Same);
  ASSERT_FALSE(unparsed.has_value());
  EXPECT_EQ(unparsed.error().message(), "improper constraint: >= 1.x");
}

TEST(PythonCheckSpecifier, ChecksVersions) {
  EXPECT_EQ(PythonCheckSpecifier(">=3.8,<4", "3.10.2", Same), true);
  EXPECT_EQ(PythonCheckSpecifier(">=3.11", "3.10.2", Same), false);
  EXPECT_EQ(PythonCheckSpecifier("==3.*", "3.12.0rc1", Same), true);
  EXPECT_EQ(PythonCheckSpecifier(">=3.8", "not a version", Same), false);
  // The Python flavour reads "-" as PEP 440 does: 1.0-1 is a post-release.
  EXPECT_EQ(PythonCheckSpecifier(">1.0", "1.0-1", Same), false);
  EXPECT_EQ(RCheckSpecifier(">1.0", "1.0.1", Same), true);

  const auto bad = PythonCheckSpecifier("~=3", "3.10.2", Same);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(),
            "the compatible operator requires at least two digits in the release segment");
}

TEST(RCheckWithSpecifier, ChecksABuiltSet) {
  const auto set = pypkg::version::NewRSpecifiers(">= 1.2-3, < 2", Dotted);
  ASSERT_TRUE(set.has_value());
  EXPECT_TRUE(RCheckWithSpecifier(*set, "1.2.3"));
  EXPECT_TRUE(RCheckWithSpecifier(*set, "1.10"));
  EXPECT_FALSE(RCheckWithSpecifier(*set, "2.0"));
  EXPECT_FALSE(RCheckWithSpecifier(*set, "1.2-3"));  // callers sanitise first; as it stands it is 1.2.post3
  EXPECT_FALSE(RCheckWithSpecifier(*set, "n/a"));
  EXPECT_TRUE(RCheckWithSpecifier(pypkg::version::Specifiers(), "1.0"));
}

}  // namespace
}  // namespace util::version
