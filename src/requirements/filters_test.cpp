/*
 * Tests the specifier matchers: PEP 440 checks with "||" alternatives, CRAN-style R comparisons,
 * compiled R specs with text pins, and FilterSliceR. Entry returns its version as a view, and
 * OwnedEntry returns it as a fresh string; these are the two item shapes FilterSliceR must handle.
 */
#include "requirements/filters.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace requirements {
namespace {

using ::testing::ElementsAre;

struct Entry {
  std::string version;
  // The view points into the entry's own member, so it lives as long as the entry.
  std::string_view GetFilterVersion() const { return version; }
  bool operator==(const Entry&) const = default;
};

TEST(MatchPython, ChecksPEP440Specifiers) {
  struct Case {
    std::string_view specs, version;
    bool want;
  };
  // An unreadable version is a plain no-match, not an error.
  for (const Case& c : std::initializer_list<Case>{
           {"", "anything", true},
           {">=3.8", "not-a-version", false},
           {">=1 || <0.5", "0.4", true},
           {">=1 || <0.5", "0.7", false},
           {"~=1.2", "1.9", true},
       }) {
    EXPECT_EQ(MatchPython(c.specs, c.version).value(), c.want) << c.specs << " " << c.version;
  }
  // Malformed specifier text is an error rather than a no-match.
  EXPECT_FALSE(MatchPython(">=1,,junk", "1.0").has_value());
}

TEST(MatchR, ReadsCRANVersions) {
  // Read as 1.0.10, "1.0-10" is above 1.0.2, even though plain text order would place it below
  // "1.0-2".
  EXPECT_TRUE(matchR(">= 1.0-2", "1.0-10").value());
  EXPECT_FALSE(matchR("< 1.0-2", "1.0-10").value());
  EXPECT_TRUE(matchR("", "").value());
  // With an unreadable version the bad specifier is not reported; with a readable one, on the next
  // line, it is.
  EXPECT_FALSE(matchR(">= bogus junk", "abc").value());  // an unreadable version is no match
  EXPECT_FALSE(matchR(">= bogus junk", "1.0").has_value());
}

TEST(MatchCompiledR, MatchesLikeMatchRAndPinsByText) {
  struct Case {
    std::string_view specs, version;
    bool want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "", true},
           {"", "x", true},
           {">= 1.0-2", "1.0-10", true},
           {"< 1.0-2", "1.0-10", false},
           {"==abc", "abc", true},
           {"==abc", "abd", false},
           {"== 1.0-2 == x", "1.0-2", true},
           {"==1.0.0", "1.0", true},
       }) {
    const auto matched = MatchCompiledR(CompileRSpec(c.specs), c.version);
    ASSERT_TRUE(matched.has_value()) << c.specs << ": " << matched.error().message();
    EXPECT_EQ(*matched, c.want) << c.specs << " " << c.version;
  }
  // Compiling never fails: Specs keeps the text, and the error only appears when matching.
  const CompiledRSpec broken = CompileRSpec(">= bogus junk");
  EXPECT_EQ(broken.Specs(), ">= bogus junk");
  EXPECT_FALSE(MatchCompiledR(broken, "1.0").has_value());
  EXPECT_EQ(CompileRSpec("").Specs(), "");
}

TEST(FilterSliceR, KeepsMatchingItemsInOrder) {
  const std::vector<Entry> entries{{"1.0-2"}, {"abc"}, {"1.0-10"}, {"0.9"}};
  // "abc" and "0.9" are dropped, and the kept items stay in input order.
  EXPECT_THAT(FilterSliceR(">= 1.0-2", entries).value(), ElementsAre(Entry{"1.0-2"}, Entry{"1.0-10"}));
  // "abc" is kept only through the text pin.
  EXPECT_THAT(FilterSliceR("==abc", entries).value(), ElementsAre(Entry{"abc"}));
  EXPECT_EQ(FilterSliceR("", entries).value(), entries);

  // A bad text fails at the first readable version, not before.
  const std::vector<Entry> unreadable_first{{"abc"}, {"1.0"}};
  // On its own, the unreadable "abc" gives an empty result, not an error.
  EXPECT_TRUE(FilterSliceR(">= bogus junk", std::vector<Entry>{{"abc"}}).value().empty());
  EXPECT_FALSE(FilterSliceR(">= bogus junk", unreadable_first).has_value());
}

// The package graph's entries give their version as a fresh string.
struct OwnedEntry {
  std::string version;
  // Returned by value, so FilterSliceR must keep the temporary alive while it matches.
  std::string GetFilterVersion() const { return version; }
  bool operator==(const OwnedEntry&) const = default;
};

TEST(FilterSliceR, ReadsVersionsGivenAsFreshStrings) {
  // Long enough to live on the heap, so a dangling view would read freed memory.
  const OwnedEntry low{"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0-2"};
  const OwnedEntry high{"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0-10"};
  const OwnedEntry pinned{"not-a-version-but-pinned-by-text"};
  const std::vector<OwnedEntry> entries{low, high, pinned};
  // Compared numerically, only the "-10" version is at or above "-3"; the pinned entry is
  // unreadable and is dropped.
  EXPECT_THAT(FilterSliceR(">= 1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0-3", entries).value(), ElementsAre(high));
  // Only the text pin keeps the entry that is not a version.
  EXPECT_THAT(FilterSliceR("==not-a-version-but-pinned-by-text", entries).value(), ElementsAre(pinned));
}

}  // namespace
}  // namespace requirements
