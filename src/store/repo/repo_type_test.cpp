/*
 * Tests RepoType's texts and predicates, the JSON round trip and text parsing. The cases include
 * out-of-range values (7, -1, 9, -5), which must give empty texts and leave every predicate false.
 */
#include "store/repo/repo_type.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace store::repo {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using core::testing::IsOkAndHolds;

TEST(RepoType, Texts) {
  struct Case {
    std::int16_t value;
    std::string_view string, display, noun, singular;
    bool valid;
  };
  // Values 7 and -1 cover both sides of the valid range; each falls back to the undefined row.
  const Case cases[] = {
      {0, "R", "R", "Packages", "package", true},
      {1, "Python", "Python", "Packages", "package", true},
      {2, "Bioconductor", "Bioconductor", "Packages", "package", true},
      {3, "VSX", "VSX", "Extensions", "extension", true},
      {4, "Plugins", "AI Agent Plugins", "Plugins", "plugin", true},
      {7, "", "", "Packages", "package", false},
      {-1, "", "", "Packages", "package", false},
  };
  for (const Case& c : cases) {
    const RepoType type(c.value);
    SCOPED_TRACE(c.value);
    EXPECT_EQ(type.String(), c.string);
    EXPECT_EQ(type.DisplayName(), c.display);
    EXPECT_EQ(type.ContentNoun(), c.noun);
    EXPECT_EQ(type.ContentNounSingular(), c.singular);
    EXPECT_EQ(type.Valid(), c.valid);
    const bool predicates[] = {type.IsRlang(), type.IsPython(), type.IsBioc(), type.IsVSX(), type.IsPlugins()};
    // At most one predicate holds, the one whose index equals the value; for 7 and -1 none does.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(predicates[i], i == c.value) << i;
  }
}

TEST(RepoType, JSON) {
  EXPECT_EQ(RepoType::kPython.MarshalJSON(), "\"Python\"");
  EXPECT_EQ(RepoType(9).MarshalJSON(), "\"\"");
  // Starting from -5, which names no kind, shows that UnmarshalJSON sets the value rather than
  // keeping an old valid one.
  for (std::int16_t value = 0; value <= 4; ++value) {
    RepoType read(-5);
    ASSERT_THAT(read.UnmarshalJSON(RepoType(value).MarshalJSON()), IsOk());
    EXPECT_EQ(read, RepoType(value));
  }
  for (std::string_view json : {"\"PLUGINS\"", "\"plugins\"", "\"pLuGiNs\""}) {
    RepoType read;
    ASSERT_THAT(read.UnmarshalJSON(json), IsOk()) << json;
    EXPECT_EQ(read, RepoType::kPlugins);
  }
  // Each input fails a different check. The display name is not a String text, null and 4 are not
  // quoted, a leading blank is not trimmed, the escape is not decoded, and a missing closing quote
  // fails the quote test. Starting from kVSX shows that nothing changes.
  for (std::string_view json : {"\"AI Agent Plugins\"", "null", "4", "\" r\"", "\"\\u0072\"", "\"r"}) {
    RepoType read = RepoType::kVSX;
    EXPECT_THAT(read.UnmarshalJSON(json), IsErrorWith(fmt::format("could not unmarshal RepoType value: {}", json)));
    EXPECT_EQ(read, RepoType::kVSX);
  }
}

TEST(RepoType, FromString) {
  EXPECT_THAT(FromString("Python"), IsOkAndHolds(RepoType::kPython));
  EXPECT_THAT(FromString("BIOCONDUCTOR"), IsOkAndHolds(RepoType::kBioconductor));
  // Lower-casing is Unicode's: a capital I with a dot above reads as "i".
  EXPECT_THAT(FromString("B\u0130OCONDUCTOR"), IsOkAndHolds(RepoType::kBioconductor));
  // Empty, blank-only, trailing-blank and singular texts all fail, and the error echoes the input
  // exactly as given.
  for (std::string_view text : {"", " ", "python ", "Plugin"}) {
    EXPECT_THAT(FromString(text), IsErrorWith(fmt::format("invalid repo type: {}", text))) << text;
  }
}

}  // namespace
}  // namespace store::repo
