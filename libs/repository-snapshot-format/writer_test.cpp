#include "repository-snapshot-format/writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/test_kinds.hpp"
#include "internal/write_all.hpp"

namespace rsfformat {
namespace {

using testing::Bytes;
using testing::Package;
using testing::PackageSnapshot;
using testing::WriteAll;

TEST(Writer, KeyedSnapshotsStandOnlyInTheKeyBlock) {
  Package package{"abc", {{"20240102", false, {}, {}}, {"20231201", true, {}, {}}}};
  const std::string bytes = WriteAll(std::vector{package}, 1);
  const std::string header = testing::PackageHeader(1);
  ASSERT_EQ(bytes.substr(0, header.size()), header);

  // Each element: deleted (1 byte), files and archived (8 bytes each when empty).
  Bytes element_new, element_old;
  element_new.byte(0).u32(8).u32(0).u32(8).u32(0);
  element_old.byte(1).u32(8).u32(0).u32(8).u32(0);
  Bytes array;
  array.u32(static_cast<std::uint32_t>(8 + 2 * (8 + 4) + element_new.size() + element_old.size()))
      .u32(2)
      .raw("20240102")
      .u32(static_cast<std::uint32_t>(element_new.size()))
      .raw("20231201")
      .u32(static_cast<std::uint32_t>(element_old.size()))
      .raw(element_new.bytes())
      .raw(element_old.bytes());
  Bytes record;
  record.u32(static_cast<std::uint32_t>(4 + 4 + 3 + array.size())).str("abc").raw(array.bytes());
  EXPECT_EQ(bytes.substr(header.size()), record.bytes());
}

TEST(Writer, VersionTwoRecordsKeysInTheIndex) {
  const std::string bytes = WriteAll(std::vector{Package{"x", {}}}, 2);
  EXPECT_EQ(bytes.substr(0, testing::PackageHeader(2).size()), testing::PackageHeader(2));
  // The snapshots entry: name, 4, indexed 1, key type 24, key size 8, element kind 25, 3 subfields.
  Bytes entry;
  entry.entry("snapshots", kTypeArray).byte(1).u32(24).u32(8).u32(25).u32(3);
  EXPECT_NE(bytes.find(entry.bytes()), std::string::npos);
}

struct Numbers {
  std::int64_t Minus = 0;
  float Half = 0;
  std::vector<std::string> Empty;
  std::vector<PackageSnapshot> KeyedEmpty;
  static constexpr auto RsfFields() {
    return std::tuple{Field("minus", &Numbers::Minus), Field("half", &Numbers::Half),
                      Field("empty", &Numbers::Empty),
                      Field("keyed", &Numbers::KeyedEmpty).KeyedBy("snapshot")};
  }
};

TEST(Writer, EncodesValues) {
  const std::string bytes = WriteAll(std::vector{Numbers{-1, 1.5F, {}, {}}}, 1);
  Bytes record;
  record.u32(4 + 10 + 8 + 8 + 8)
      .raw(std::string("\x01", 1) + std::string(9, '\0'))
      .raw(std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8))
      .raw(std::string("\x08\x00\x00\x00\x00\x00\x00\x00", 8))
      .raw(std::string("\x08\x00\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_TRUE(bytes.ends_with(record.bytes()));
}

struct Tags {
  std::vector<std::string> Codes;
  static constexpr auto RsfFields() { return std::tuple{Field("codes", &Tags::Codes).Fixed(4)}; }
};

TEST(Writer, RefusesFixedStringsOfTheWrongLength) {
  StringSink sink;
  Writer<Tags> writer(sink, 1);
  auto written = writer.WriteObject(Tags{{"abc"}});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "size 3 does not match expected size 4");
  EXPECT_EQ(writer.Count(), 0);
  EXPECT_TRUE(sink.bytes().empty()) << "nothing of a failed record reaches the destination";

  Writer<Package> keyed(sink, 1);
  auto bad_key = keyed.WriteObject(Package{"p", {{"2024010", false, {}, {}}}});
  ASSERT_FALSE(bad_key.has_value());
  EXPECT_EQ(bad_key.error().message(), "size 7 does not match expected size 8");
}

TEST(Writer, WritesTheHeaderOnceAndNothingWithoutRecords) {
  EXPECT_EQ(WriteAll(std::vector<Package>{}, 1), "");
  EXPECT_EQ(WriteAll(std::vector<Package>{}, 2), "");
  const std::string two = WriteAll(std::vector{Package{"a", {}}, Package{"b", {}}}, 2);
  EXPECT_TRUE(two.starts_with(kMagic));
  EXPECT_EQ(two.size(), testing::PackageHeader(2).size() + 2 * (4 + 5 + 8));
}

TEST(Writer, RefusesSizesBeyondThirtyTwoBits) {
  EXPECT_EQ(*detail::CheckedSize(kMaxSize, "a string", "name"), 0xFFFFFFFFu);
  auto too_big = detail::CheckedSize(kMaxSize + 1, "a string", "name");
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().message(),
            "field name: a string of 4294967296 bytes does not fit the format's 32-bit sizes");
}

TEST(Writer, SingleValueWritersCountBytes) {
  StringSink sink;
  std::int64_t count = 0;
  count = *WriteSizeField(count, 0x1'0000'0007, sink);
  count = *WriteInt64Field(count, 300, sink);
  count = *WriteFloatField(count, 1.5, sink);
  count = *WriteFixedStringField(count, "ab", 2, sink);
  count = *WriteStringField(count, "xyz", sink);
  count = *WriteBoolField(count, true, sink);
  EXPECT_EQ(count, 4 + 10 + 8 + 2 + 7 + 1);
  Bytes expected;
  expected.u32(7)
      .slot(300)
      .raw(std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8))
      .raw("ab")
      .str("xyz")
      .byte(1);
  EXPECT_EQ(sink.bytes(), expected.bytes());
  EXPECT_EQ(WriteFixedStringField(0, "abc", 2, sink).error().message(),
            "size 3 does not match expected size 2");
}

TEST(FileSink, WritesThroughItsBufferAndReportsClose) {
  const auto path = std::filesystem::temp_directory_path() / "rsf-file-sink-test.rsf";
  auto sink = FileSink::Create(path);
  ASSERT_TRUE(sink.has_value()) << sink.error().message();
  const std::string big(3 << 20, 'x');
  ASSERT_TRUE(sink->Write("head").has_value());
  ASSERT_TRUE(sink->Write(big).has_value());
  ASSERT_TRUE(sink->Write("tail").has_value());
  ASSERT_TRUE(sink->Close().has_value());
  EXPECT_EQ(std::filesystem::file_size(path), big.size() + 8);
  EXPECT_FALSE(sink->Write("more").has_value());
  std::filesystem::remove(path);
  EXPECT_FALSE(FileSink::Create("/nonexistent-dir/x.rsf").has_value());
}

}  // namespace
}  // namespace rsfformat
