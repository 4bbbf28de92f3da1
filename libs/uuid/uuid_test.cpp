/*
 * Checks UUID parsing, printing and field readers against hand-picked bytes and texts, then
 * against Python's uuid module run as an oracle on two thousand seeded random UUIDs. The
 * counting() value anchors the text tests because its canonical form is easy to read. The oracle
 * test writes each chosen text form beside its canonical form to a temporary file and runs the
 * script on it. It then compares every field the script reports, line by line in order, with what
 * Parse and the readers give.
 */
#include "uuid/uuid.hpp"

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/testing/matchers.hpp"
#include "testsupport/testsupport.hpp"

namespace uuid {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using ::testing::HasSubstr;

// Byte i holds i, so the canonical form reads 00010203-0405-0607-0809-0a0b0c0d0e0f and any
// misplaced byte shows up as a digit out of sequence.
UUID counting() {
  UUID id;
  for (std::uint8_t i = 0; i < 16; ++i) id.bytes[i] = i;
  return id;
}

TEST(UUID, TextForms) {
  const std::string canonical = "00010203-0405-0607-0809-0a0b0c0d0e0f";
  // The "(...]" form passes because the braced form is checked only for length and its inner 36
  // characters, not for its outer characters.
  const std::string_view forms[] = {
      "00010203-0405-0607-0809-0a0b0c0d0e0f", "00010203-0405-0607-0809-0A0B0C0D0E0F",
      "{00010203-0405-0607-0809-0a0b0c0d0e0f}", "(00010203-0405-0607-0809-0a0b0c0d0e0f]",
      "urn:uuid:00010203-0405-0607-0809-0a0b0c0d0e0f", "URN:UUID:00010203-0405-0607-0809-0a0b0c0d0e0f",
      "000102030405060708090a0b0c0d0e0f",
  };
  for (const std::string_view form : forms) {
    auto parsed = UUID::Parse(form);
    ASSERT_THAT(parsed, IsOk()) << form;
    EXPECT_EQ(*parsed, counting()) << form;
  }
  EXPECT_EQ(counting().String(), canonical);
  EXPECT_EQ(counting().URN(), "urn:uuid:" + canonical);
}

TEST(UUID, MalformedText) {
  // Wrong lengths fail before any digit is read. The 36- and 32-character cases with a bad
  // separator, a non-hex digit, a trailing '-' or a '+' in a digit slot fail as format errors. A
  // wrong nine-character prefix is quoted in its message.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "invalid UUID length: 0"},
      {"xyz", "invalid UUID length: 3"},
      {"00010203-0405-0607-0809-0a0b0c0d0e0", "invalid UUID length: 35"},
      {"00010203x0405-0607-0809-0a0b0c0d0e0f", "invalid UUID format"},
      {"00010203-0405-0607-0809-0a0b0c0d0e0g", "invalid UUID format"},
      {"urn:uuix:00010203-0405-0607-0809-0a0b0c0d0e0f", "invalid urn prefix: \"urn:uuix:\""},
      {"000102030405060708090a0b0c0d0e0-", "invalid UUID format"},
      {"+0010203-0405-0607-0809-0a0b0c0d0e0f", "invalid UUID format"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_THAT(UUID::Parse(text), IsErrorWith(std::string(message))) << text;
  }
}

TEST(UUID, UnmarshalFailuresChangeNothing) {
  UUID id = counting();
  // Four characters fail the length check and fifteen bytes fail the size check; after both, id
  // must still hold the counting bytes.
  EXPECT_THAT(id.UnmarshalText("nope"), IsErrorWith(HasSubstr("length")));
  const std::uint8_t fifteen[15] = {};
  EXPECT_THAT(id.UnmarshalBinary(fifteen), IsErrorWith("invalid UUID (got 15 bytes)"));
  EXPECT_EQ(id, counting());
  // A read that succeeds does overwrite the value.
  ASSERT_THAT(id.UnmarshalBinary(UUID{}.MarshalBinary()), IsOk());
  EXPECT_EQ(id, UUID{});
}

TEST(UUID, VersionAndVariant) {
  // The top bits of byte 8 pick the variant: 10x (0x80 to 0xBF) is RFC 4122, 110 (0xC0 to 0xDF)
  // Microsoft, 111 (0xE0 and up) future, and 0xx (below 0x80) reserved.
  const std::pair<std::uint8_t, Variant> variants[] = {
      {0x80, Variant::kRFC4122}, {0xBF, Variant::kRFC4122}, {0xC0, Variant::kMicrosoft},
      {0xDF, Variant::kMicrosoft}, {0xE0, Variant::kFuture}, {0x00, Variant::kReserved},
      {0x7F, Variant::kReserved},
  };
  for (const auto& [byte, variant] : variants) {
    UUID id;
    id.bytes[8] = byte;
    EXPECT_EQ(id.Variant(), variant) << int(byte);
  }
  UUID id;
  // Only the high nibble counts: 0x4F gives version 4, and the low 0xF is ignored.
  id.bytes[6] = 0x4F;
  EXPECT_EQ(id.Version(), 4);
}

// The fields of random UUIDs of every version and variant, read by Python's
// uuid module. Python 3.11 reads every timestamp in the version 1 layout, so
// the oracle spells out the version 6 and 7 layouts of RFC 9562 itself.
constexpr std::string_view kOracle = R"(
import json, sys, uuid
variants = {uuid.RESERVED_NCS: 2, uuid.RFC_4122: 1, uuid.RESERVED_MICROSOFT: 3, uuid.RESERVED_FUTURE: 4}
for line in open(sys.argv[1]):
    form, canonical = line.split()
    u = uuid.UUID(form)
    version = (u.int >> 76) & 0xF
    if version == 6:
        time = ((u.int >> 96) << 28) | (((u.int >> 80) & 0xFFFF) << 12) | ((u.int >> 64) & 0xFFF)
    elif version == 7:
        time = (u.int >> 80) * 10000 + 0x01B21DD213814000
    else:
        time = u.time
    print(json.dumps({"string": str(u), "urn": u.urn, "same": u == uuid.UUID(canonical),
                      "version": version, "variant": variants[u.variant],
                      "clock_seq": u.clock_seq, "node": u.node, "time": time,
                      "id": u.int >> 96, "domain": (u.int >> 48) & 0xFF}))
)";

TEST(UUID, AgreesWithPythonUUID) {
  const std::filesystem::path python = "/usr/bin/python3";
  // The test is skipped, not failed, where no interpreter sits at this path.
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "no " << python;

  // A fixed seed makes the two thousand UUIDs, and so any failure, the same on every run.
  std::mt19937_64 random(20240521);
  std::vector<UUID> ids;
  std::vector<std::string> forms;
  for (int i = 0; i < 2000; ++i) {
    UUID id;
    for (auto& byte : id.bytes) byte = static_cast<std::uint8_t>(random());
    const int version = i % 9;  // 0 to 8: all layouts, the time-based ones included
    // Only the version nibble of byte 6 is forced; byte 8 stays random, so every variant occurs
    // too.
    id.bytes[6] = static_cast<std::uint8_t>((version << 4) | (id.bytes[6] & 0x0F));
    const std::string text = id.String();
    std::string upper = text;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string bare = text;
    std::erase(bare, '-');
    const std::string choices[] = {text, "{" + upper + "}", "urn:uuid:" + text, bare};
    // i % 4 picks the form and i % 9 the version; since 4 and 9 share no factor, every version
    // meets every form within each run of 36 UUIDs.
    forms.push_back(choices[i % 4]);
    ids.push_back(id);
  }
  // The process id in the name keeps concurrent runs of this test from sharing a file.
  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / fmt::format("uuid-oracle-{}.txt", getpid());
  {
    // The inner scope closes the stream, flushing the file before Python reads it.
    std::ofstream out(input);
    // The script splits each line into the form to parse and the canonical form, and reports
    // whether both name the same UUID.
    for (std::size_t i = 0; i < ids.size(); ++i) out << forms[i] << ' ' << ids[i].String() << '\n';
  }
  auto run = testsupport::RunProcess(
      {.args = {"-c", std::string(kOracle), input.string()}, .program = python});
  // The file is removed before the assertions, because a failing ASSERT returns from the test and
  // would leave it behind.
  std::filesystem::remove(input);
  ASSERT_THAT(run, IsOk());
  ASSERT_EQ(run->status, 0) << run->err;

  std::istringstream lines(run->out);
  std::string line;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Python prints one JSON line per input line in order, so line i answers for ids[i]; running
    // out early means the script stopped.
    ASSERT_TRUE(std::getline(lines, line)) << "python answered " << i << " of " << ids.size();
    const auto want = nlohmann::json::parse(line);
    auto parsed = UUID::Parse(forms[i]);
    ASSERT_THAT(parsed, IsOk()) << forms[i];
    const UUID& id = *parsed;
    SCOPED_TRACE(forms[i]);
    EXPECT_TRUE(want["same"].get<bool>());
    EXPECT_EQ(id, ids[i]);
    EXPECT_EQ(id.String(), want["string"]);
    EXPECT_EQ(id.URN(), want["urn"]);
    EXPECT_EQ(id.Version(), want["version"]);
    EXPECT_EQ(static_cast<int>(id.Variant()), want["variant"]);
    EXPECT_EQ(id.ClockSequence(), want["clock_seq"]);
    std::uint64_t node = 0;
    // Python reports the node as one integer, so the six bytes are folded big-endian: bytes 0a 0b
    // 0c 0d 0e 0f give 0x0a0b0c0d0e0f.
    for (const std::uint8_t byte : id.NodeID()) node = (node << 8) | byte;
    EXPECT_EQ(node, want["node"]);
    EXPECT_EQ(id.Time(), want["time"]);
    EXPECT_EQ(id.ID(), want["id"]);
    EXPECT_EQ(id.Domain(), want["domain"]);
  }
}

}  // namespace
}  // namespace uuid
