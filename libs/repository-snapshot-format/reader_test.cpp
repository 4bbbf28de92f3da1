#include "repository-snapshot-format/reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "core/testing/matchers.hpp"
#include "internal/test_kinds.hpp"
#include "repository-snapshot-format/writer.hpp"

namespace rsfformat {
namespace {

using core::testing::IsError;
using testing::Bytes;
using ::testing::HasSubstr;

TEST(IntSlot, ZigzagVarintInTenBytes) {
  const struct {
    std::int64_t value;
    std::string bytes;
  } cases[] = {
      {0, ""},
      {1, "\x02"},
      {-1, "\x01"},
      {300, "\xD8\x04"},
      {-300, "\xD7\x04"},
      {INT64_MAX, "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"},
      {INT64_MIN, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"},
  };
  for (const auto& c : cases) {
    char slot[kIntSlotSize];
    PutIntSlot(c.value, slot);
    const std::string expected = c.bytes + std::string(kIntSlotSize - c.bytes.size(), '\0');
    EXPECT_EQ(std::string(slot, kIntSlotSize), expected) << c.value;
    EXPECT_EQ(IntSlotValue(expected), c.value);
  }
  EXPECT_EQ(IntSlotValue(std::string(10, '\x80')), 0) << "a varint that does not end reads as 0";
  EXPECT_EQ(IntSlotValue(std::string(9, '\xFF') + "\x02"), 0) << "beyond 64 bits reads as 0";
}

TEST(IntSlot, EveryVarintLengthRoundTrips) {
  // Values on both sides of every 7-bit group boundary: varints of 1 to 10 bytes.
  for (int bits = 0; bits < 63; ++bits) {
    const std::int64_t top = std::int64_t{1} << bits;
    for (const std::int64_t value : {top - 1, top, -top, -top - 1}) {
      char slot[kIntSlotSize];
      PutIntSlot(value, slot);
      EXPECT_EQ(IntSlotValue(std::string_view(slot, kIntSlotSize)), value) << value;
    }
  }
  EXPECT_EQ(IntSlotValue(std::string_view("\xD8\x04", 2)), 300) << "a slot cut short still reads";
}

TEST(IntSlot, APairReadsAsEachSlotAlone) {
  // Every varint length beside a short one, a 10-byte one and one that does not
  // end: the pair is read side by side only when both end in 8 bytes.
  std::vector<std::string> slots{std::string(10, '\x80'), std::string(9, '\xFF') + "\x02"};
  for (int bits = 0; bits < 63; bits += 7) {
    const std::int64_t top = std::int64_t{1} << bits;
    for (const std::int64_t value : {top - 1, -top, std::numeric_limits<std::int64_t>::max()}) {
      char slot[kIntSlotSize];
      PutIntSlot(value, slot);
      slots.emplace_back(slot, kIntSlotSize);
    }
  }
  for (const std::string& a : slots) {
    for (const std::string& b : {slots[0], slots[1], slots[2], slots[5], slots.back()}) {
      for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
        const std::string pair = first + second;
        std::int64_t values[2] = {1, 1};
        IntSlotPairValues(pair.data(), values[0], values[1]);
        EXPECT_EQ(values[0], IntSlotValue(first));
        EXPECT_EQ(values[1], IntSlotValue(second));
      }
    }
  }
}

// Reads the index of `bytes`, returning the reader and source positioned after it.
struct Opened {
  explicit Opened(const std::string& bytes) : src(bytes) { index = reader.ReadIndex(src); }
  ByteSource src;
  Reader reader;
  core::Result<Index> index;
};

TEST(ReadIndex, ReadsBothVersions) {
  for (const int version : {1, 2}) {
    const std::string header = testing::PackageHeader(version);
    Opened file(header);
    ASSERT_TRUE(file.index.has_value()) << file.index.error().message();
    EXPECT_EQ(file.reader.IndexVersion(), version);
    EXPECT_EQ(file.reader.Pos(), static_cast<std::int64_t>(header.size()));
    const Index& index = *file.index;
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0], (IndexEntry{.FieldName = "name", .FieldType = 1}));
    const IndexEntry& snapshots = index[1];
    EXPECT_EQ(snapshots.FieldType, 4);
    EXPECT_EQ(snapshots.Indexed, version == 2);
    EXPECT_EQ(snapshots.IndexType, version == 2 ? 24 : 0);
    EXPECT_EQ(snapshots.IndexSize, version == 2 ? 8 : 0);
    EXPECT_EQ(snapshots.SubfieldType, version == 2 ? 25 : 0);
    ASSERT_EQ(snapshots.Subfields.size(), 3u);
    const IndexEntry& files = snapshots.Subfields[1];
    ASSERT_EQ(files.Subfields.size(), 8u);
    EXPECT_EQ(files.Subfields[2], (IndexEntry{.FieldName = "sha_original", .FieldType = 2, .FieldSize = 64}));
    EXPECT_EQ(snapshots.Subfields[2].Subfields[1], (IndexEntry{.FieldName = "size", .FieldType = 7}));
    EXPECT_EQ(file.reader.GetIndex(), index);
  }
}

TEST(ReadIndex, MatchesTheWriter) {
  for (const int version : {1, 2}) {
    StringSink sink;
    Writer<testing::Package> writer(sink, version);
    ASSERT_TRUE(writer.WriteObject({"p", {}}).has_value());
    EXPECT_TRUE(sink.bytes().starts_with(testing::PackageHeader(version)));
  }
}

TEST(ReadIndex, HeaderErrors) {
  Opened empty("");
  ASSERT_FALSE(empty.index.has_value());
  EXPECT_TRUE(core::is(empty.index.error(), EndOfFile()));

  Opened short_header(std::string("\x08\x00", 2));
  EXPECT_EQ(short_header.index.error().message(), "unexpected index header read length 2");

  Opened no_fourth(std::string("\x08\x00\x00", 3));
  EXPECT_TRUE(core::is(no_fourth.index.error(), EndOfFile()));

  // One entry header that ends one byte past the declared end of the index.
  Bytes overrun;
  overrun.u32(4 + 4 + 1 + 4 - 1).entry("n", kTypeString);
  Opened overran(overrun.bytes());
  EXPECT_EQ(overran.index.error().message(), "unexpected index position 13; index max pos reported is 12");
  EXPECT_TRUE(overran.reader.GetIndex().empty());

  Bytes exact;
  exact.u32(4 + 4 + 1 + 4).entry("n", kTypeString);
  Opened fits(exact.bytes());
  ASSERT_TRUE(fits.index.has_value());
  EXPECT_EQ(fits.index->size(), 1u);

  // Each byte of index costs some 25 bytes once read: a huge one is refused
  // before any entry is read.
  Bytes huge;
  huge.u32(kMaxIndexSize + 1);
  Opened too_large(huge.bytes() + std::string(64, '\0'));
  EXPECT_EQ(too_large.index.error().message(), "index size 1048577 exceeds the limit of 1048576 bytes");

  Bytes none;
  none.u32(4);
  Opened no_entries(none.bytes());
  ASSERT_TRUE(no_entries.index.has_value());
  EXPECT_TRUE(no_entries.index->empty());
}

TEST(ReadIndex, VersionOneSizeThatLooksLikeTheMagicReadsAsVersionTwo) {
  // Index size 0x32080000 + 0x00 high byte: its low three bytes are 00 08 32.
  Bytes b;
  b.raw(kMagic).byte(0).u32(4);
  Opened file(b.bytes());
  EXPECT_EQ(file.reader.IndexVersion(), 2);
}

TEST(ReadIndex, CapsNesting) {
  Bytes b;
  constexpr int kDepth = 40;
  for (int i = 0; i < kDepth; ++i) b.entry("a", kTypeArray).u32(1);
  b.entry("leaf", kTypeBool);
  Bytes file;
  file.u32(static_cast<std::uint32_t>(b.size() + 4)).raw(b.bytes());
  Opened opened(file.bytes());
  ASSERT_FALSE(opened.index.has_value());
  EXPECT_THAT(opened.index.error().message(), HasSubstr("index nests deeper than 32 levels"));
}

// A CRAN-shaped file with one record: name, a keyed snapshots array of two
// elements (one file in the first, one archived version in the second).
std::string SampleFile() {
  testing::Package package{
      "pkg",
      {{"20240102", false, {testing::SampleFile("1.0")}, {}}, {"20231201", false, {}, {{"0.9", 123, -5}}}}};
  StringSink sink;
  Writer<testing::Package> writer(sink, 1);
  EXPECT_TRUE(writer.WriteObject(package).has_value());
  return sink.bytes();
}

TEST(Reader, WalksARecordFieldByField) {
  const std::string bytes = SampleFile();
  Opened file(bytes);
  Reader& r = file.reader;
  ByteSource& src = file.src;
  const std::int64_t start = r.Pos();
  const std::int64_t size = *r.ReadSizeField(src);
  ASSERT_TRUE(r.AdvanceTo(src, {"name"}).has_value());
  EXPECT_EQ(*r.ReadStringField(src), "pkg");
  // Asking for the current or an earlier field reads nothing.
  const std::int64_t before = r.Pos();
  ASSERT_TRUE(r.AdvanceTo(src, {"name"}).has_value());
  EXPECT_EQ(r.Pos(), before);
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots"}).has_value());
  ASSERT_OK(r.ReadSizeField(src));
  ASSERT_EQ(*r.ReadSizeField(src), 2);
  EXPECT_EQ(*r.ReadFixedStringField(8, src), "20240102");
  ASSERT_OK(r.ReadSizeField(src));
  EXPECT_EQ(*r.ReadFixedStringField(8, src), "20231201");
  ASSERT_TRUE(r.Discard(4, src).has_value());

  // Right after the key block, the element's first field needs no skipping.
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots", "deleted"}).has_value());
  EXPECT_EQ(*r.ReadBoolField(src), false);
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots", "files"}).has_value());
  ASSERT_OK(r.ReadSizeField(src));
  ASSERT_EQ(*r.ReadSizeField(src), 1);
  // Into the first file element: fsh skips s, version, both shas, r_dep and path.
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots", "files", "fsh"}).has_value());
  EXPECT_EQ(*r.ReadFixedStringField(32, src), std::string(32, 'c'));
  ASSERT_TRUE(r.AdvanceToNextElement(src, {"snapshots", "files"}).has_value());
  // Up a level: files was consumed; archived follows.
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots", "archived"}).has_value());
  ASSERT_OK(r.ReadSizeField(src));
  EXPECT_EQ(*r.ReadSizeField(src), 0);
  ASSERT_TRUE(r.AdvanceToNextElement(src, {"snapshots"}).has_value());

  // The second element: skip all of it from its start.
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots", ""}).has_value());
  ASSERT_TRUE(r.AdvanceToNextElement(src).has_value());
  EXPECT_EQ(r.Pos(), start + size);
  EXPECT_TRUE(core::is(r.ReadSizeField(src).error(), EndOfFile()));
}

TEST(Reader, ResolvedPathsServeEveryReaderOfTheSameIndex) {
  const std::string bytes = SampleFile();
  Opened file(bytes);
  auto fsh = file.reader.Resolve({"snapshots", "files", "fsh"});
  auto files = file.reader.Resolve({"snapshots", "files"});
  auto snapshots = file.reader.Resolve({"snapshots"});
  ASSERT_OK(fsh);
  EXPECT_EQ(*file.reader.Entry(*fsh), (IndexEntry{.FieldName = "fsh", .FieldType = 2, .FieldSize = 32}));
  EXPECT_THAT(file.reader.Resolve({"snapshots", "nope"}), core::testing::IsError(FieldNotFound()));

  // A second reader given the index walks the first element with the paths
  // resolved by the first one.
  Reader r;
  r.ShareIndex(file.reader);
  ByteSource& src = file.src;
  ASSERT_OK(r.ReadSizeField(src));
  ASSERT_OK(r.AdvanceTo(src, *snapshots));
  ASSERT_OK(r.Discard(8 + 2 * 12, src));
  ASSERT_OK(r.AdvanceTo(src, *files));
  ASSERT_OK(r.ReadSizeField(src));
  ASSERT_EQ(*r.ReadSizeField(src), 1);
  ASSERT_OK(r.AdvanceTo(src, *fsh));
  EXPECT_EQ(*r.ReadFixedStringField(32, src), std::string(32, 'c'));
  ASSERT_OK(r.AdvanceToNextElement(src, *files));
  ASSERT_OK(r.AdvanceTo(src, {"snapshots", "archived"}));
  ASSERT_OK(r.ReadSizeField(src));
  EXPECT_EQ(*r.ReadSizeField(src), 0);
}

TEST(Reader, DiscardAndSeekSetThePath) {
  const std::string bytes = SampleFile();
  Opened file(bytes);
  Reader& r = file.reader;
  ByteSource& src = file.src;
  const std::int64_t first = r.Pos();
  ASSERT_OK(r.ReadSizeField(src));
  ASSERT_TRUE(r.AdvanceTo(src, {"name"}).has_value());
  ASSERT_TRUE(r.Discard(7, src).has_value());  // the name; the path stays at name
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots"}).has_value());
  EXPECT_EQ(r.Pos(), first + 4 + 7);

  // Seek without a path: the next AdvanceTo starts before the first top-level field.
  ASSERT_TRUE(r.Seek(first, src).has_value());
  EXPECT_EQ(r.Pos(), first);
  ASSERT_OK(r.ReadSizeField(src));
  ASSERT_TRUE(r.AdvanceTo(src, {"snapshots"}).has_value());
  EXPECT_EQ(r.Pos(), first + 4 + 7) << "the name was skipped";

  // Discard with a path replaces it: dropping the snapshots array names the next field.
  ASSERT_TRUE(r.Seek(first + 4, src, {"name"}).has_value());
  ASSERT_OK(r.ReadStringField(src));
  const std::int64_t array_size = *r.ReadSizeField(src);
  ASSERT_TRUE(r.Discard(array_size - 4, src, {""}).has_value());
  EXPECT_TRUE(core::is(r.ReadSizeField(src).error(), EndOfFile()));
  EXPECT_FALSE(r.Seek(-1, src).has_value());
}

TEST(Reader, ValuesAndTheirErrors) {
  Bytes b;
  b.byte(2)
      .byte(1)
      .str("")
      .raw(std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8))
      .slot(-300)
      .u32(9)
      .raw("abc");
  ByteSource src(b.bytes(), 100);
  Reader r;
  EXPECT_EQ(*r.ReadBoolField(src), false) << "only 1 is true";
  EXPECT_EQ(*r.ReadBoolField(src), true);
  EXPECT_EQ(*r.ReadStringField(src), "");
  EXPECT_EQ(r.Pos(), 6);
  EXPECT_EQ(*r.ReadFloatField(src), 1.5);
  EXPECT_EQ(*r.ReadIntField(src), -300);
  const std::int64_t before = r.Pos();
  auto cut = r.ReadStringField(src);
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(core::is(cut.error(), UnexpectedEndOfFile()));
  EXPECT_EQ(cut.error().message(), "unexpected end of file at offset 128: 9 bytes needed, 3 left");
  EXPECT_EQ(r.Pos(), before + 4) << "the length of a cut string is counted";
  EXPECT_FALSE(r.Discard(4, src).has_value());
  EXPECT_EQ(r.Pos(), before + 4) << "a failed discard counts nothing";
  EXPECT_FALSE(r.Discard(-1, src).has_value());
  EXPECT_FALSE(r.ReadFixedStringField(-1, src).has_value());
  EXPECT_EQ(r.Pos(), before + 4) << "a negative width neither reads nor moves back";

  // After a seek past the end a value of no bytes is still empty, not an out-of-range view.
  ASSERT_TRUE(r.Seek(50, src).has_value());
  EXPECT_EQ(*r.ReadFixedStringField(0, src), "");
  EXPECT_TRUE(core::is(r.ReadBoolField(src).error(), EndOfFile()));
}

// A record of one u32 value, then `tail`: only an end of the file where the
// next record's size would start ends the records; anything else is damage of
// the record, named by the file and the record's offset, and never the end.
TEST(Reader, OnlyAnEndOfTheFileBetweenRecordsEndsTheRecords) {
  const std::string one = std::string("\x08\0\0\0\x07\0\0\0", 8);
  const struct {
    std::string tail;
    std::string damage;  // empty: the records end cleanly
  } cases[] = {
      {"", ""},
      {std::string("\x08\0", 2), "a.rsf: record at offset 8: its size field runs past the end of the file"},
      {std::string("\x03\0\0\0", 4), "a.rsf: record at offset 8: size 3 is smaller than its size field"},
      {std::string("\x0c\0\0\0\x01\0", 6),
       "a.rsf: record at offset 8: size 12 runs past the end of the file (6 bytes left)"},
      {std::string("\x06\0\0\0\x01\0", 6),
       "a.rsf: record at offset 8: unexpected end of the record at offset 12: 4 bytes needed, 2 left"},
      // Too short for its value, though the file goes on: the next record is not read as its value.
      {std::string("\x04\0\0\0\x08\0\0\0\x07\0\0\0", 12),
       "a.rsf: record at offset 8: unexpected end of the record at offset 12: 4 bytes needed, 0 left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const std::string bytes = one + c.tail;
    ByteSource src(bytes, 0, "a.rsf");
    Reader r;
    ASSERT_EQ(*r.StartRecord(src), 8);
    ASSERT_EQ(*r.ReadSizeField(src), 7);
    EXPECT_EQ(src.Remaining(), 0) << "the bytes left are the record's";
    core::Status damage = [&]() -> core::Status {
      CORE_TRY(r.StartRecord(src));
      CORE_TRY(r.ReadSizeField(src));
      return {};
    }();
    if (c.damage.empty()) {
      EXPECT_THAT(damage, IsError(EndOfFile()));
      continue;
    }
    ASSERT_FALSE(damage.has_value());
    EXPECT_EQ(damage.error().message(), c.damage);
    EXPECT_FALSE(core::is(damage.error(), EndOfFile()));
  }

  // A seek ends the record being read; unnamed bytes name the record alone.
  const std::string bytes = one + one;
  ByteSource src(bytes, 100);
  Reader r;
  ASSERT_OK(r.StartRecord(src));
  EXPECT_EQ(src.Damage("what").message(), "record at offset 100: what");
  ASSERT_OK(r.Seek(4, src));
  EXPECT_EQ(*r.ReadSizeField(src), 7);
  EXPECT_EQ(*r.ReadSizeField(src), 8) << "read on past the record";
  EXPECT_EQ(src.Damage("what").message(), "what");
}

TEST(Reader, PathErrors) {
  const std::string bytes = SampleFile();
  Opened file(bytes);
  ASSERT_OK(file.reader.ReadSizeField(file.src));
  auto missing = file.reader.AdvanceTo(file.src, {"repo"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "field not found in the index: repo");
  EXPECT_TRUE(core::is(missing.error(), FieldNotFound()));
  EXPECT_EQ(file.reader.AdvanceTo(file.src, {"snapshots", "nope"}).error().message(),
            "field not found in the index: snapshots.nope");
  EXPECT_THAT(file.reader.AdvanceTo(file.src, {"snapshots", "files", "s"}).error().message(),
              HasSubstr("cannot advance from field  to field snapshots.files.s"));

  Reader empty;
  ByteSource none;
  EXPECT_EQ(empty.AdvanceTo(none, {"name"}).error().message(), "field not found in the index: name");
}

TEST(Reader, RefusesToSkipUnknownTypes) {
  Bytes b;
  b.u32(4 + 2 * (4 + 1 + 4)).entry("a", 5).entry("b", kTypeBool).u32(5);
  Opened file(b.bytes());
  ASSERT_TRUE(file.index.has_value()) << "an unknown code is accepted in the index";
  ASSERT_OK(file.reader.ReadSizeField(file.src));
  EXPECT_EQ(file.reader.AdvanceTo(file.src, {"b"}).error().message(), "unexpected index field type 5");
}

}  // namespace
}  // namespace rsfformat
