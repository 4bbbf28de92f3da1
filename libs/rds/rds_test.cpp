#include "rds/rds.hpp"

#include <gtest/gtest.h>

namespace rds {
namespace {

TEST(CreateFlagsAttributes, TypeCodesAndBits) {
  struct Case {
    Kind kind;
    bool object, attributes, tag;
    std::uint32_t want;
  };
  const Case cases[] = {
      {Kind::kBool, false, false, false, 10},    {Kind::kInt16, false, false, false, 13},
      {Kind::kUint64, true, false, false, 269},  {Kind::kFloat32, false, true, false, 526},
      {Kind::kString, false, false, true, 1040}, {Kind::kStruct, false, false, false, 531},
      {Kind::kStruct, true, true, true, 1811},
  };
  for (const Case& c : cases) {
    auto flags = CreateFlagsAttributes(c.kind, c.object, c.attributes, c.tag);
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(*flags, c.want);
  }
}

TEST(CreateFlagsAttributes, KindsWithoutAnRType) {
  for (Kind kind : {Kind::kUintptr, Kind::kComplex128, Kind::kArray, Kind::kSlice, Kind::kPointer,
                    Kind::kChan, Kind::kFunc, Kind::kInterface}) {
    EXPECT_FALSE(CreateFlagsAttributes(kind, false, false, false).has_value());
  }
  EXPECT_EQ(CreateFlagsAttributes(Kind::kMap, false, false, false).error().message(),
            "Unable to create flags for kind map");
}

}  // namespace
}  // namespace rds
