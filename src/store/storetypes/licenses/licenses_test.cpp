/*
 * Table tests for the R licence translation against the built-in database. Each case gives a
 * License text and the exact identifiers expected, in order. The cases cover aliases, the file
 * LICENSE suffix, every constraint operator, bare names with several versions, several
 * alternatives and blank input. A second test checks splitting on "|".
 */
#include "store/storetypes/licenses/licenses.hpp"

#include <gtest/gtest.h>

namespace licenses {
namespace {

using Ids = std::vector<std::string>;

TEST(StandardizeLicenseR, Cases) {
  const std::pair<std::string_view, Ids> cases[] = {
      {"GPL-2", {"GPL-2.0-only"}},
      {"MIT + file LICENSE", {"MIT"}},
      {"BSD_3_clause + file LICENCE", {"BSD-3-Clause"}},
      {"GPL (>= 2)", {"GPL-2.0-or-later"}},
      {"GPL version 2 or later", {"GPL-2.0-or-later"}},
      {"GPL (>= 2.0.0)", {"GPL-2.0-or-later"}},
      {"GPL (>= 3)", {"GPL-3.0-or-later"}},
      {"GPL (> 2)", {"GPL-3.0-only"}},
      {"GPL (<= 2)", {"GPL-2.0-only"}},
      {"GPL (>= 2, < 3)", {"GPL-2.0-only"}},
      {"GPL (>= 2.1)", {"GPL-3.0-only"}},
      {"GPL (!= 2)", {"GPL-3.0-only"}},
      {"GPL (== 2.0)", {"GPL-2.0-only"}},
      {"GPL (== 2.0.1)", {"Unknown"}},
      {"GPL (== 2.0.0.9)", {"GPL-2.0-only"}},
      {"GPL", {"GPL-2.0-only", "GPL-3.0-only"}},
      {"LGPL", {"LGPL-2.0-only", "LGPL-2.1-only", "LGPL-3.0-only"}},
      {"GPL or LGPL by your choice",
       {"GPL-2.0-only", "GPL-3.0-only", "LGPL-2.0-only", "LGPL-2.1-only", "LGPL-3.0-only"}},
      {"LGPL (>= 2.1)", {"LGPL-2.1-or-later"}},
      {"LGPL >= 2.0", {"LGPL-2.0-or-later"}},
      {"GPL (2)", {"Unknown"}},
      {"GPL (>= x)", {"Unknown"}},
      {"GPL (>= 4)", {"Unknown"}},
      {"Foo (>= 1)", {"Unknown"}},
      {"Apache License 2.0", {"Apache-2.0"}},
      {"Apache License version 2.0", {"Apache-2.0"}},
      {"Apache License (== 2.0)", {"Apache-2.0"}},
      {"Apache License", {"Apache-1.1", "Apache-2.0"}},
      {"CeCILL-2.0", {"CECILL-2.0"}},
      {"GPL-2 | MIT", {"GPL-2.0-only", "MIT"}},
      {"GPL-2 | file LICENSE", {"GPL-2.0-only", "Unknown"}},
      {"use under GPL2, or see file LICENCE", {"GPL-2.0-only", "Unknown"}},
      {"CC BY-SA 3.0 US", {"Unknown"}},
      {"ACM", {"Unknown"}},
      {"CC BY 4.0", {"CC-BY-4.0"}},
      {"Creative Commons Attribution 4.0 International License", {"CC-BY-4.0"}},
      {"CC0", {"CC0-1.0"}},
      {"Unlimited", {"Unknown"}},
      {"Unlimited use and distribution.", {"Unknown"}},
      {"", {"Unknown"}},
      {"|", {"Unknown"}},
      {" | ", {"Unknown"}},
      {"+ file LICENSE", {"Unknown"}},
      {"MIT + GPL-2 + file LICENSE", {"Unknown"}},
      {"GPL   (>= 2)", {"GPL-2.0-or-later"}},
      {"GPL\t(>=\n2)", {"GPL-2.0-or-later"}},
      {"MIT | MIT", {"MIT", "MIT"}},
  };
  for (const auto& [license, want] : cases) {
    EXPECT_EQ(StandardizeLicenseR(license), want) << license;
  }
}

// Splitting trims around each bar but keeps inner spacing, so "MIT+ file LICENSE" stays one piece.
// Blank input or bars alone give no pieces.
TEST(SplitLicenseStringR, Alternatives) {
  EXPECT_EQ(SplitLicenseStringR(" GPL-2 |MIT+ file LICENSE| "), (Ids{"GPL-2", "MIT+ file LICENSE"}));
  EXPECT_TRUE(SplitLicenseStringR("").empty());
  EXPECT_TRUE(SplitLicenseStringR("|").empty());
  EXPECT_TRUE(SplitLicenseStringR(" | ").empty());
}

}  // namespace
}  // namespace licenses
