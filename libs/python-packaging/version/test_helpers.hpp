#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "python-packaging/version/specifiers.hpp"
#include "python-packaging/version/version.hpp"

// Shorthands for the tests of this module: a text that must parse, parsed.
namespace pypkg::version::shorthand {

inline Version V(std::string_view text) {
  auto v = Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Version());
}

inline Specifiers S(std::string_view text) {
  auto s = NewSpecifiers(text);
  EXPECT_TRUE(s.has_value()) << text;
  return s.value_or(Specifiers());
}

}  // namespace pypkg::version::shorthand
