/*
 * Tests the checkpoint index reader with real files in a temporary directory. It covers field
 * decoding with case-insensitive keys, the newest-entry rule for full and empty lists, the
 * path-prefixed error for each kind of malformed document, and that a failed UnmarshalJSON leaves
 * the object unchanged.
 */
#include "cranifest/metadata/checkpoints.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace metadata {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using core::testing::IsOk;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Builds a zero-offset time from a date and a time of day; utc(2024, 1, 1, 6h + 250ms) is the
// instant written "2024-01-01T06:00:00.25Z".
timetext::ZonedTime utc(int y, unsigned m, unsigned d, std::chrono::nanoseconds clock = {}) {
  return {timetext::Time(std::chrono::sys_days(std::chrono::year(y) / m / d), clock), 0s};
}

// Each test gets its own temporary directory and the same file path inside it; write replaces the
// file's contents and returns that path.
class CheckpointFile : public ::testing::Test {
 protected:
  std::filesystem::path write(std::string_view json) {
    testsupport::WriteFile(path_, json);
    return path_;
  }

  const testsupport::TempDir dir_;
  const std::filesystem::path path_ = dir_.path() / "checkpoints.json";
};

// Keys in other spellings ("License", "VERSION", "ID") and unknown members ("extra", "note") show
// that matching ignores case and extra keys. Size -3 is accepted because the field is signed.
TEST_F(CheckpointFile, DecodesEveryFieldIgnoringCaseAndUnknownKeys) {
  const auto index = ReadCheckpointIndex(write(R"({
    "License": "CC-BY", "VERSION": 1, "revision": 65535, "extra": [1, 2],
    "checkpoints": [
      {"id": "20240101", "published": "2024-01-01T06:00:00.25Z", "size": -3,
       "from": "2023-12-31T23:00:00+01:00", "to": "2024-01-01T00:00:00Z", "note": {}},
      {"ID": "20240102"}
    ]})"));
  ASSERT_THAT(index, IsOk());
  EXPECT_EQ(index->License, "CC-BY");
  EXPECT_EQ(index->Version, 1);
  EXPECT_EQ(index->Revision, 65535);
  ASSERT_EQ(index->Checkpoints.size(), 2u);
  const CheckpointIndexEntry& first = index->Checkpoints[0];
  EXPECT_EQ(first.Id, "20240101");
  EXPECT_EQ(first.Published, utc(2024, 1, 1, 6h + 250ms));
  EXPECT_EQ(first.Size, -3);
  // The +01:00 offset is kept apart from the instant: 23:00 at +01:00 is 22:00 UTC.
  EXPECT_EQ(first.From.time, utc(2023, 12, 31, 22h).time);
  EXPECT_EQ(first.From.offset, 1h);
  EXPECT_EQ(first.To, utc(2024, 1, 1));
  // Missing keys leave the zero values.
  EXPECT_EQ(index->Checkpoints[1], (CheckpointIndexEntry{.Id = "20240102"}));
  EXPECT_TRUE(index->Checkpoints[1].Published.time.IsZero());
}

TEST_F(CheckpointFile, TheLastEntryIsTheNewest) {
  const auto index = ReadCheckpointIndex(write(R"({"checkpoints":[{"id":"a"},{"id":"b"},{"id":"c"}]})"));
  ASSERT_THAT(index, IsOk());
  ASSERT_NE(index->Newest(), nullptr);
  EXPECT_EQ(index->Newest()->Id, "c");
  EXPECT_EQ(ReadNewestCheckpoint(path_)->Id, "c");

  // An empty list, a null list and a missing key all leave Checkpoints empty, so each case must
  // fail with the same sentinel and message.
  for (std::string_view empty : {R"({"checkpoints":[]})", R"({"checkpoints":null})", "{}"}) {
    write(empty);
    EXPECT_EQ(ReadCheckpointIndex(path_)->Newest(), nullptr) << empty;
    EXPECT_THAT(ReadNewestCheckpoint(path_), IsError(ErrNoCheckpoints())) << empty;
    EXPECT_THAT(ReadNewestCheckpoint(path_), IsErrorWith("no checkpoints found in " + path_.string()));
  }
}

// Each pair is a document and a fragment of its cause; every error must also begin with "unable to
// decode <path>: ".
TEST_F(CheckpointFile, MalformedDocumentsFailNamingTheFile) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"checkpoints":[{"id":"1","published":"2024-01-01 10:00:00Z"}]})",
       R"(json: field published: cannot read the time "2024-01-01 10:00:00Z" in the form "2006-01-02T15:04:05Z07:00")"},
      {R"({"checkpoints":[{"id":"1","to":"2024-01-01T10:00:00"}]})", "json: field to: cannot read the time"},
      {R"({"checkpoints":[{"from":20240101}]})",
       "json: cannot unmarshal number into field from of type time"},
      {R"({"version":65536})", "json: cannot unmarshal number 65536 into field version of type uint16"},
      {R"({"revision":-1})", "json: cannot unmarshal number -1 into field revision of type uint16"},
      {R"({"version":"1"})", "json: cannot unmarshal string into field version of type uint16"},
      {R"({"checkpoints":[{"size":"12"}]})", "json: cannot unmarshal string into field size of type int64"},
      {R"({"checkpoints":[{"id":7}]})", "json: cannot unmarshal number into field id of type string"},
      {R"({"checkpoints":{"id":"1"}})", "json: cannot unmarshal object into field checkpoints of type list"},
      {R"({"checkpoints":["20240101"]})",
       "json: cannot unmarshal string into a value of type CheckpointIndexEntry"},
      {R"(["20240101"])", "json: cannot unmarshal array into a value of type CheckpointIndex"},
      {R"({"checkpoints":[)", "syntax error"},
  };
  for (const auto& [json, cause] : cases) {
    write(json);
    EXPECT_THAT(ReadCheckpointIndex(path_),
                IsErrorWith(AllOf(StartsWith("unable to decode " + path_.string() + ": "), HasSubstr(cause))))
        << json;
  }
  // A file that does not exist fails before any decoding, but its error must still name the path.
  EXPECT_THAT(ReadCheckpointIndex(dir_.path() / "missing.json"),
              IsErrorWith(HasSubstr((dir_.path() / "missing.json").string())));
}

// The license member decodes before the bad size in the entry, yet neither the license nor the
// list may change.
TEST(CheckpointIndex, AFailedDecodeChangesNothing) {
  CheckpointIndex index{.License = "kept", .Checkpoints = {{.Id = "x"}}};
  const CheckpointIndex before = index;
  EXPECT_FALSE(
      index.UnmarshalJSON(nlohmann::json::parse(R"({"license":"new","checkpoints":[{"size":true}]})")));
  EXPECT_EQ(index.License, before.License);
  EXPECT_EQ(index.Checkpoints, before.Checkpoints);
}

}  // namespace
}  // namespace metadata
