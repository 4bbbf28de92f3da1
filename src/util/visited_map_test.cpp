#include "util/visited_map.hpp"

#include <string>

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(VisitedMap, HasMarksTheKeyVisited) {
  VisitedMap<std::string> visited;
  EXPECT_FALSE(visited.Has("a"));
  EXPECT_TRUE(visited.Has("a"));
  EXPECT_FALSE(visited.Has("b"));
}

}  // namespace
}  // namespace util
