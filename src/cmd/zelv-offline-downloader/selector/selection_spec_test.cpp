/*
 * Checks that extrasToDepTypes reads names left to right, so that a later "all" or "none"
 * overrides what came before. Also checks that the default follows every kind but Suggests.
 */
#include "cmd/zelv-offline-downloader/selector/selection_spec.hpp"

#include <gtest/gtest.h>

namespace selector {
namespace {

TEST(ExtrasToDepTypes, ReadsNamesInOrder) {
  constexpr DepTypes kNone{};
  constexpr DepTypes kAll{.Depends = true, .Imports = true, .LinkingTo = true, .Suggests = true};
  struct Case {
    std::vector<std::string> names;
    DepTypes want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{}, kNone},
           {{"imports"}, {.Imports = true}},
           {{"suggests", "linking-to"}, {.LinkingTo = true, .Suggests = true}},
           {{"all"}, kAll},
           {{"all", "none"}, kNone},                  // a later "none" clears
           {{"none", "depends"}, {.Depends = true}},  // a later name adds again
           {{"enhances", "Imports", ""}, kNone},      // unchecked texts change nothing
       }) {
    EXPECT_EQ(extrasToDepTypes(c.names), c.want) << ::testing::PrintToString(c.names);
  }
}

TEST(DefaultDepTypes, FollowsEverythingButSuggests) {
  EXPECT_EQ(defaultDepTypes(), (DepTypes{.Depends = true, .Imports = true, .LinkingTo = true}));
}

}  // namespace
}  // namespace selector
