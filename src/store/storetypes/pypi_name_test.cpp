/*
 * Checks name canonicalisation on a table of names and expected forms.
 */
#include "store/storetypes/pypi_name.hpp"

#include <gtest/gtest.h>

namespace storetypes {
namespace {

TEST(CanonicalizePyPIName, FoldsSeparatorsAndCase) {
  struct Case {
    std::string_view name;
    std::string_view want;
  };
  // The cases cover mixed separator runs, separators at both ends, a kept blank, the empty name,
  // non-ASCII letters lower-cased, and a byte that is not UTF-8 passed through while the letter
  // after it is still lower-cased.
  for (const Case& c : {Case{"Foo.Bar__baz", "foo-bar-baz"}, Case{"A-_-B", "a-b"}, Case{"-x.", "-x-"},
                        Case{"Zope Interface", "zope interface"}, Case{"requests", "requests"}, Case{"", ""},
                        Case{"Django_REST.framework", "django-rest-framework"},
                        Case{"\u00C0la\u2212Mode", "\u00E0la\u2212mode"}, Case{"\u212Aelvin", "kelvin"},
                        Case{"a\xff"
                             "B",
                             "a\xff"
                             "b"}}) {
    EXPECT_EQ(CanonicalizePyPIName(c.name), c.want) << c.name;
  }
}

}  // namespace
}  // namespace storetypes
