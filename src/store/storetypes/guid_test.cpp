/*
 * Tests for GUID, a UUID with a Valid flag, across its database, JSON, binary-record and text
 * conversions. A helper builds a GUID whose bytes count from 0 to 15, with a chosen flag, and each
 * test compares results against it. The tests fix which null, empty or failed inputs change the
 * bytes, which change only the flag, and which leave the GUID exactly as it was.
 */
#include "store/storetypes/guid.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace storetypes {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using ::testing::HasSubstr;

// The text form of counting(): bytes 0 through 15 as lowercase hex in 8-4-4-4-12 groups.
constexpr std::string_view kText = "00010203-0405-0607-0809-0a0b0c0d0e0f";

// Byte i holds i, so the text form is kText. The valid argument sets the flag on its own, so a
// test can tell a changed flag apart from changed bytes.
GUID counting(bool valid) {
  GUID guid;
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = i;
  guid.Valid = valid;
  return guid;
}

// Value() gives the text form only when Valid is set. A default GUID and an invalid one that holds
// bytes both give empty text, so the bytes of an invalid GUID never reach the database.
TEST(GUID, DatabaseValue) {
  EXPECT_EQ(GUID{}.Value(), util::DbValue(std::string()));
  EXPECT_EQ(counting(true).Value(), util::DbValue(std::string(kText)));
  EXPECT_EQ(counting(false).Value(), util::DbValue(std::string()));
}

// Each case scans source into a copy of start and must end at want. Empty text leaves the GUID
// alone. A null or empty bytes set Valid and keep the bytes. Uppercase text, sixteen raw bytes and
// the text sent as bytes all give the counting GUID.
TEST(GUID, Scan) {
  struct Case {
    std::string_view name;
    util::DbValue source;
    GUID start;
    GUID want;
  };
  // These sixteen bytes are taken directly as the GUID's bytes, while the 36 bytes of upper in the
  // "text as bytes" case are parsed as text.
  const std::vector<std::uint8_t> raw = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::string upper = "00010203-0405-0607-0809-0A0B0C0D0E0F";
  const Case cases[] = {
      {"empty text", std::string(), GUID{}, GUID{}},
      {"empty text keeps", std::string(), counting(false), counting(false)},
      {"null", nullptr, GUID{}, [] { GUID g; g.Valid = true; return g; }()},
      {"null keeps the bytes", nullptr, counting(false), counting(true)},
      {"text", upper, GUID{}, counting(true)},
      {"sixteen bytes", raw, GUID{}, counting(true)},
      {"text as bytes", std::vector<std::uint8_t>(upper.begin(), upper.end()), GUID{}, counting(true)},
      {"empty bytes", std::vector<std::uint8_t>{}, counting(false), counting(true)},
  };
  for (const Case& c : cases) {
    GUID guid = c.start;
    ASSERT_THAT(guid.Scan(c.source), IsOk()) << c.name;
    EXPECT_EQ(guid, c.want) << c.name;
  }
  // Failed scans report the bad length or the unsupported type and leave the GUID exactly as it
  // was.
  GUID guid = counting(false);
  EXPECT_THAT(guid.Scan(std::string("xyz")), IsErrorWith("invalid UUID length: 3"));
  EXPECT_THAT(guid.Scan(std::int64_t{7}), IsErrorWith("Scan: unable to scan type int64 into UUID"));
  EXPECT_EQ(guid, counting(false));
}

// A GUID that is not valid marshals to an empty JSON string, not null. Unmarshaling either "" or
// null is accepted and leaves the target untouched rather than cleared.
TEST(GUID, JSON) {
  EXPECT_EQ(GUID{}.MarshalJSON(), "\"\"");
  EXPECT_EQ(counting(true).MarshalJSON(), "\"00010203-0405-0607-0809-0a0b0c0d0e0f\"");
  for (std::string_view json : {"\"\"", "null"}) {
    GUID guid = counting(false);
    ASSERT_THAT(guid.UnmarshalJSON(json), IsOk()) << json;
    EXPECT_EQ(guid, counting(false)) << json;
  }
  // Round trip: the marshaled text of a valid GUID unmarshals to the same bytes with Valid set.
  GUID guid;
  ASSERT_THAT(guid.UnmarshalJSON(counting(true).MarshalJSON()), IsOk());
  EXPECT_EQ(guid, counting(true));
  // The wrong kind, short text and malformed JSON each fail, and none of them changes the target.
  GUID unchanged = counting(false);
  EXPECT_THAT(unchanged.UnmarshalJSON("12"), IsErrorWith("json: cannot unmarshal number into a GUID"));
  EXPECT_THAT(unchanged.UnmarshalJSON("\"0001\""), IsErrorWith(HasSubstr("invalid UUID length")));
  EXPECT_THAT(unchanged.UnmarshalJSON("{"), ::testing::Not(IsOk()));
  EXPECT_EQ(unchanged, counting(false));
}

// The flag always travels. received starts with a marker in byte 0, so the test can see whether
// decoding overwrote the bytes.
TEST(GUID, BinaryRecordRoundTrip) {
  for (const GUID& sent : {counting(true), counting(false), GUID{}}) {
    GUID received = counting(false);
    received.bytes[0] = 0xAA;
    ASSERT_THAT(received.GobDecode(sent.GobEncode()), IsOk());
    EXPECT_EQ(received.Valid, sent.Valid);
    if (sent.Valid) {
      EXPECT_EQ(received, sent);
    } else {
      EXPECT_EQ(received.bytes[0], 0xAA);  // a GUID that is not valid brings no bytes
    }
  }
  // Every malformed record must fail and leave guid unchanged: junk, an empty record, one whose
  // Guid member is an array, one nested 100000 levels deep, and a short text.
  GUID guid = counting(true);
  std::string nested;
  nlohmann::json::to_cbor(nlohmann::json{{"Guid", {"a"}}, {"Valid", true}}, nested);
  const std::string deep(100000, '\x81');  // arrays inside arrays, never closed
  for (const std::string& bad : {std::string("\xFF\x00garbage"), std::string(), nested, deep,
                                 std::string("\x63" "abc")}) {
    EXPECT_THAT(guid.GobDecode(bad), ::testing::Not(IsOk()));
    EXPECT_EQ(guid, counting(true));
  }

  // A valid record whose text is no UUID: reported, bytes zero.
  std::string bad;
  // This record decodes, so the failure comes only from parsing its text. Even so, the bytes end
  // up zero and Valid stays set; the call reports an error, but the change is kept.
  nlohmann::json::to_cbor(nlohmann::json{{"Guid", "nope"}, {"Valid", true}}, bad);
  EXPECT_THAT(guid.GobDecode(bad), IsErrorWith("invalid UUID length: 4"));
  EXPECT_TRUE(guid.Valid);
  EXPECT_EQ(guid.bytes, uuid::UUID{}.bytes);
}

// Text parsing and the UUID accessors work on the bytes alone. UnmarshalText fills the bytes but
// leaves Valid false, and String, URN and Version read them whatever the flag. Version is 0
// because byte 6 of the counting GUID has a zero high nibble.
TEST(GUID, UUIDOperationsIgnoreValid) {
  GUID guid;
  ASSERT_THAT(guid.UnmarshalText(kText), IsOk());
  EXPECT_FALSE(guid.Valid);
  EXPECT_EQ(guid.String(), kText);
  EXPECT_EQ(guid.URN(), "urn:uuid:" + std::string(kText));
  EXPECT_EQ(guid.Version(), 0);
}

}  // namespace
}  // namespace storetypes
