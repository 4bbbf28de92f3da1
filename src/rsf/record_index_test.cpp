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
  std::string Write(std::string_view bytes) {
    testsupport::WriteFile(path_, bytes);
    return path_.string();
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
    IndexRequest request{Write(bytes), &index, {}, 0};
    ASSERT_TRUE(BuildIndex(request, "name").has_value());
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
  IndexRequest v1{Write(one), nullptr, {}, 0};
  ASSERT_TRUE(BuildIndex(v1, "name").has_value());
  IndexRequest v2{Write(two), nullptr, {}, 0};
  ASSERT_TRUE(BuildIndex(v2, "name").has_value());
  // Version 2 adds the magic, the key and element kind of snapshots and the element kinds of files and
  // archived.
  EXPECT_EQ(v2.FirstRecordOffset, v1.FirstRecordOffset + 3 + (1 + 4 + 4 + 4) + (1 + 4) + (1 + 4));
  EXPECT_EQ(v1.Schema[1].FieldName, "snapshots");
}

TEST_F(BuildIndexTest, EmptyFilesAndHeadersWithoutRecords) {
  RecordIndex index;
  IndexRequest empty{Write(""), &index, {}, 0};
  ASSERT_TRUE(BuildIndex(empty, "name").has_value()) << "an empty file is valid and holds no records";
  EXPECT_TRUE(index.empty());
  EXPECT_TRUE(empty.Schema.empty());

  IndexRequest cut_header{Write(std::string("\x08\x00", 2)), &index, {}, 0};
  EXPECT_EQ(BuildIndex(cut_header, "name").error().message(),
            "error reading RSF index: unexpected index header read length 2");

  const std::string bytes = File({Record("a")}, 1);
  IndexRequest probe{Write(bytes), nullptr, {}, 0};
  ASSERT_TRUE(BuildIndex(probe, "name").has_value());
  IndexRequest no_records{
      Write(bytes.substr(0, static_cast<std::size_t>(probe.FirstRecordOffset))), &index, {}, 0};
  ASSERT_TRUE(BuildIndex(no_records, "name").has_value());
  EXPECT_TRUE(index.empty());

  IndexRequest missing{"/nonexistent/file.rsf", &index, {}, 0};
  EXPECT_THAT(BuildIndex(missing, "name").error().message(),
              HasSubstr("error indexing: open /nonexistent/file.rsf"));
}

// Every cut inside the last record is an error: no record is dropped silently.
TEST_F(BuildIndexTest, ATruncatedLastRecordIsAnError) {
  const std::string whole = File({Record("a"), Record("b")}, 1);
  const std::string first_only = File({Record("a")}, 1);
  for (std::size_t cut = first_only.size() + 1; cut < whole.size(); ++cut) {
    RecordIndex index;
    IndexRequest request{Write(whole.substr(0, cut)), &index, {}, 0};
    auto built = BuildIndex(request, "name");
    ASSERT_FALSE(built.has_value()) << cut;
    EXPECT_THAT(built.error().message(), HasSubstr("offset")) << cut;
    EXPECT_TRUE(index.contains("a"));
  }
}

TEST_F(BuildIndexTest, KeyFieldErrors) {
  RecordIndex index;
  IndexRequest request{Write(File({Record("a")}, 1)), &index, {}, 0};
  EXPECT_EQ(BuildIndex(request, "repo").error().message(),
            "error advancing to repo while building index: field not found");
}

}  // namespace
}  // namespace rsf
