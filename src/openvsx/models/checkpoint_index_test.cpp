/*
 * Checks that DecodeCheckpointIndex matches member names in any case, ignores unknown members and
 * leaves missing ones at their defaults. It also checks refusal of text that is not JSON, of a
 * non-object document, and of a member with the wrong type.
 */
#include "openvsx/models/checkpoint_index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace models {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DecodeCheckpointIndex, MatchesNamesIgnoringCaseAndSkipsUnknownOnes) {
  const auto index =
      DecodeCheckpointIndex(R"({"LATEST":"2024-06-10","Checkpoints":["2024-06-01","2024-06-10"],
                                              "other":{"x":1}})");
  ASSERT_OK(index);
  EXPECT_EQ(index->Latest, "2024-06-10");
  EXPECT_THAT(index->Checkpoints, ElementsAre("2024-06-01", "2024-06-10"));
  // An empty object is a valid index with nothing set.
  const auto empty = DecodeCheckpointIndex("{}");
  ASSERT_OK(empty);
  EXPECT_EQ(empty->Latest, "");
}

TEST(DecodeCheckpointIndex, RefusesWhatIsNoIndex) {
  EXPECT_FALSE(DecodeCheckpointIndex("not json"));
  EXPECT_THAT(DecodeCheckpointIndex("[1]"), IsErrorWith(HasSubstr("cannot unmarshal array")));
  // A number where a string is expected gives an error that names the member.
  EXPECT_THAT(DecodeCheckpointIndex(R"({"latest":3})"), IsErrorWith(HasSubstr("field latest")));
}

}  // namespace
}  // namespace models
