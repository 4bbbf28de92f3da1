#include "rsf/record_index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "repository-snapshot-format/writer.hpp"
#include "rsf/types/records.hpp"
#include "testsupport/files.hpp"

namespace rsf {
namespace {

using rsftypes::FullPackageRecord;
using ::testing::HasSubstr;

class BuildIndexTest : public ::testing::Test {
 protected:
  // Indexes `bytes`, written to the test's file.
  core::Status Build(std::string_view bytes, IndexRequest& request, std::string_view key = "name") {
    testsupport::WriteFile(path_, bytes);
    auto file = rsfformat::MappedFile::Open(path_);
    if (!file) return std::unexpected(file.error());
    return BuildIndex(*file, request, key);
  }

  static std::string File(const std::vector<FullPackageRecord>& records, int version) {
    rsfformat::StringSink sink;
    rsfformat::Writer<FullPackageRecord> writer(sink, version);
    for (const auto& record : records) EXPECT_TRUE(writer.WriteObject(record).has_value());
    return sink.bytes();
  }

  static FullPackageRecord Record(std::string name) {
    return {std::move(name), {{"", "20240101", false, {}, {{"1.0", 1, 2}}}}};
  }

  const testsupport::TempDir dir_;
  const std::filesystem::path path_ = dir_.path() / "index-test.rsf";
};

TEST_F(BuildIndexTest, MapsNamesToRecordOffsets) {
  for (const int version : {1, 2}) {
    const std::string bytes = File({Record("bb"), Record("ab"), Record("aa"), Record("ab")}, version);
    RecordIndex index;
    IndexRequest request{&index, {}, 0};
    ASSERT_TRUE(Build(bytes, request).has_value());
    const std::int64_t first = request.FirstRecordOffset;
    const std::int64_t record = (static_cast<std::int64_t>(bytes.size()) - first) / 4;
    EXPECT_EQ(index, (RecordIndex{{"aa", first + 2 * record}, {"ab", first + 3 * record}, {"bb", first}}))
        << "a later record with the same name wins";
    EXPECT_EQ(request.Schema.size(), 2u);
  }
}

TEST_F(BuildIndexTest, WithoutAnIndexReadsOnlyTheHeader) {
  const std::string one = File({Record("a")}, 1);
  const std::string two = File({Record("a")}, 2);
  IndexRequest v1{nullptr, {}, 0};
  ASSERT_TRUE(Build(one, v1).has_value());
  IndexRequest v2{nullptr, {}, 0};
  ASSERT_TRUE(Build(two, v2).has_value());
  // Version 2 adds the magic, the key and element kind of snapshots and the element kinds of files and
  // archived.
  EXPECT_EQ(v2.FirstRecordOffset, v1.FirstRecordOffset + 3 + (1 + 4 + 4 + 4) + (1 + 4) + (1 + 4));
  EXPECT_EQ(v1.Schema[1].FieldName, "snapshots");
}

TEST_F(BuildIndexTest, EmptyFilesAndHeadersWithoutRecords) {
  RecordIndex index;
  IndexRequest empty{&index, {}, 0};
  ASSERT_TRUE(Build("", empty).has_value()) << "an empty file is valid and holds no records";
  EXPECT_TRUE(index.empty());
  EXPECT_TRUE(empty.Schema.empty());

  IndexRequest cut_header{&index, {}, 0};
  EXPECT_EQ(Build(std::string("\x08\x00", 2), cut_header).error().message(),
            "error reading RSF index: " + path_.string() + ": unexpected index header read length 2");

  const std::string bytes = File({Record("a")}, 1);
  IndexRequest probe{nullptr, {}, 0};
  ASSERT_TRUE(Build(bytes, probe).has_value());
  IndexRequest no_records{&index, {}, 0};
  ASSERT_TRUE(
      Build(bytes.substr(0, static_cast<std::size_t>(probe.FirstRecordOffset)), no_records).has_value());
  EXPECT_TRUE(index.empty());
}

// Every cut inside the last record is an error: no record is dropped silently.
TEST_F(BuildIndexTest, ATruncatedLastRecordIsAnError) {
  const std::string whole = File({Record("a"), Record("b")}, 1);
  const std::string first_only = File({Record("a")}, 1);
  for (std::size_t cut = first_only.size() + 1; cut < whole.size(); ++cut) {
    RecordIndex index;
    IndexRequest request{&index, {}, 0};
    auto built = Build(whole.substr(0, cut), request);
    ASSERT_FALSE(built.has_value()) << cut;
    EXPECT_THAT(built.error().message(), HasSubstr(path_.string() + ": record at offset")) << cut;
    EXPECT_TRUE(index.contains("a"));
  }
}

TEST_F(BuildIndexTest, KeyFieldErrors) {
  RecordIndex index;
  IndexRequest request{&index, {}, 0};
  EXPECT_EQ(Build(File({Record("a")}, 1), request, "repo").error().message(),
            "error advancing to repo while building index: " + path_.string() +
                ": field not found in the index: repo");
}

}  // namespace
}  // namespace rsf
