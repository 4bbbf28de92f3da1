/*
 * Tests decoding of deps blobs, tag and deps dictionary fields, and yank histories. Fields are
 * built byte by byte with the Bytes builder or from spaced hex pairs. Each test checks either the
 * decoded versions or the exact error text, including the prefixes that name the failing section
 * or entry.
 */
#include "pyresolver/pypirsf/blob.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/testing/matchers.hpp"
#include "internal/wire.hpp"
#include "pyresolver/pypirsf/yank_history.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"

namespace pyresolver::pypirsf {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)

using testing::Bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::UnorderedElementsAre;

// Reads two hex digits at every third character, so pairs must be separated by one character; a
// trailing separator is optional.
std::string hex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Builds a Dict holding the given names through the DepsDict test helper; EXPECT_OK records a
// parse failure without stopping the test.
Dict dictWithNames(std::vector<std::string> names) {
  auto dict = ParseDepsdictField(testing::DepsDict(names, ""));
  EXPECT_OK(dict);
  return *std::move(dict);
}

// One raw blob holding ten versions "0".."9" with no requirements, one pool set.
Bytes tenVersions() {
  // Layout: the raw format byte, one pool set with empty Requires-Python, no requirements and no
  // extras, then ten versions all on slot 0. Callers append a tag section (Uvarint(0) for the
  // single slot) and a yank section.
  Bytes b;
  b.Byte(2).Uvarint(1).Str("").Uvarint(0).Uvarint(0).Uvarint(10);
  for (int i = 0; i < 10; ++i) b.Str(std::to_string(i)).Uvarint(0);
  return b;
}

TEST(DecodePackage, WorkedExample) {
  // Exact bytes of a one-version blob, checked against the decoded result below.
  const std::string field = hex("02 01 00 01 00 01 61 00 00 01 03 31 2E 30 00 ");
  ASSERT_EQ(field.size(), 15u);
  auto plain = DecodePackage(field, nullptr, nullptr);
  ASSERT_OK(plain);
  VersionDeps expected{.RequiresDist = {"a"}};
  EXPECT_THAT(*plain, UnorderedElementsAre(std::pair(std::string("1.0"), expected)));

  // The appended bytes supply both optional sections; the version becomes tag-captured and yanked,
  // and its other fields stay the same.
  auto tagged = DecodePackage(field + hex("02 01 00 "), nullptr, nullptr);
  ASSERT_OK(tagged);
  expected.TagsCaptured = true;
  expected.Yanked = true;
  EXPECT_THAT(*tagged, UnorderedElementsAre(std::pair(std::string("1.0"), expected)));
}

TEST(DecodePackage, SectionsAndReferences) {
  const Dict dict = dictWithNames({"numpy", "scipy"});
  // A complete tag dictionary with two entries, so reference 1 is py3-none-any and reference 2 is
  // the cp312 tag.
  auto tags = ParseTagsdictField(Bytes().Byte(1).Byte(1).Str("py3-none-any").Str("cp312-cp312-linux_x86_64"));
  ASSERT_OK(tags);
  // Two sets: the first refers to name 2 and tag 2 plus a literal tag, with an
  // sdist; the second is shared by two versions, records no wheels, has no sdist.
  const std::string field = Bytes()
                                .Byte(2)
                                .Uvarint(2)
                                .Str(">=3.9")
                                .Uvarint(2)
                                .Uvarint(2)
                                .Str(">=1")
                                .Uvarint(0)
                                .Str("attrs")
                                .Str("; extra == 'x'")
                                .Uvarint(1)
                                .Str("X")
                                .Str("")
                                .Uvarint(0)
                                .Uvarint(0)
                                .Uvarint(3)
                                .Str("2.0")
                                .Uvarint(0)
                                .Str("1.0")
                                .Uvarint(1)
                                .Str("1.1")
                                .Uvarint(1)
                                .Uvarint(2 * 3 + 1)
                                .Uvarint(2)
                                .Uvarint(0)
                                .Str("py2-none-any")
                                .Uvarint(2)
                                .Uvarint(1)
                                .Uvarint(1);  // yanks index 1 ("1.0") only
  // Trace: the first requirement is name id 2 (scipy) plus ">=1", and the second a literal "attrs"
  // plus its marker. Control 2*3+1 gives an sdist and two references, tag 2 and then a literal.
  // The second set's control 2 records tags with none listed. The yank count 1 with delta 1 hits
  // index 1 of the version list 2.0, 1.0, 1.1.
  auto decoded = DecodePackage(field, &dict, &*tags);
  ASSERT_OK(decoded);
  const VersionDeps& v2 = decoded->at("2.0");
  EXPECT_EQ(v2.RequiresPython, ">=3.9");
  EXPECT_THAT(v2.RequiresDist, ElementsAre("scipy>=1", "attrs; extra == 'x'"));
  EXPECT_THAT(v2.ProvidesExtra, ElementsAre("X"));
  EXPECT_THAT(v2.WheelTags, ElementsAre("cp312-cp312-linux_x86_64", "py2-none-any"));
  EXPECT_TRUE(v2.TagsCaptured && v2.HasSdist && !v2.Yanked);
  // Both 1.0 and 1.1 use the second set, yet only 1.0 is yanked.
  const VersionDeps& v10 = decoded->at("1.0");
  const VersionDeps& v11 = decoded->at("1.1");
  EXPECT_TRUE(v10.Yanked);
  EXPECT_FALSE(v11.Yanked);
  EXPECT_TRUE(v11.TagsCaptured);
  EXPECT_FALSE(v11.HasSdist);
  EXPECT_THAT(v11.WheelTags, IsEmpty());
}

TEST(DecodePackage, OptionalSectionsDefaultToNothingRecorded) {
  const std::string field =
      Bytes().Byte(2).Uvarint(1).Str("").Uvarint(0).Uvarint(0).Uvarint(1).Str("1").Uvarint(0);
  // With only the mandatory sections, the missing tag section leaves TagsCaptured false and the
  // missing yank section leaves Yanked false.
  auto decoded = DecodePackage(field, nullptr, nullptr);
  ASSERT_OK(decoded);
  EXPECT_EQ(decoded->at("1"), VersionDeps{});
  EXPECT_THAT(DecodePackage("", nullptr, nullptr), IsOkAndHolds(IsEmpty()));
}

TEST(DecodePackage, TagControls) {
  const auto control = [](std::uint64_t c) {
    return DecodePackage(
        Bytes().Byte(2).Uvarint(1).Str("").Uvarint(0).Uvarint(0).Uvarint(1).Str("1").Uvarint(0).Uvarint(c),
        nullptr, nullptr);
  };
  // Control 3 is odd, so it records an sdist, and 3 / 2 - 1 gives no references; control 2 records
  // neither.
  auto sdist_only = control(3);
  ASSERT_OK(sdist_only);
  EXPECT_EQ(sdist_only->at("1"), (VersionDeps{.HasSdist = true, .TagsCaptured = true}));
  auto nothing = control(2);
  ASSERT_OK(nothing);
  EXPECT_EQ(nothing->at("1"), (VersionDeps{.TagsCaptured = true}));
  // Control 1 asks for 2^64 - 1 references, and the data ends at the first one.
  EXPECT_THAT(control(1), IsErrorWith(HasSubstr("pypirsf: tag section slot 0: pypirsf: reading tag ref 0:")));
}

TEST(DecodePackage, YankGaps) {
  // Yank count 3 with deltas 0, 0, 3 gives index 0, then 0 + 1 + 0 = 1, then 1 + 1 + 3 = 5.
  auto decoded =
      DecodePackage(tenVersions().Uvarint(0).Uvarint(3).Uvarint(0).Uvarint(0).Uvarint(3), nullptr, nullptr);
  ASSERT_OK(decoded);
  std::vector<std::string> yanked;
  for (const auto& [key, deps] : *decoded) {
    if (deps.Yanked) yanked.push_back(key);
  }
  EXPECT_THAT(yanked, UnorderedElementsAre("0", "1", "5"));
  // Every version shares one set; yanking one leaves the others alone.
  EXPECT_FALSE(decoded->at("2").Yanked);
}

TEST(DecodePackage, MalformedBlobsFailWithTheirMessage) {
  const Dict two_names = dictWithNames({"a", "b"});
  // Each case gives a field, an optional names dictionary and the full expected error text; no tag
  // dictionary is passed.
  const struct {
    const char* name;
    std::string field;
    const Dict* dict;
    std::string message;
  } cases[] = {
      {"raw body empty", Bytes().Byte(2), nullptr, "pypirsf: unexpected end of data"},
      {"unknown format", Bytes().Byte(7).Byte(0), nullptr, "pypirsf: unknown deps format byte 0x07"},
      {"zstd without dict", Bytes().Byte(1).Byte(0), nullptr,
       "pypirsf: zstd deps field but no dictionary/decoder"},
      {"string past end", Bytes().Byte(2).Uvarint(1).Uvarint(5).Raw("ab"), nullptr,
       "pypirsf: string length 5 exceeds 2 bytes remaining"},
      {"name id past dict", Bytes().Byte(2).Uvarint(1).Str("").Uvarint(1).Uvarint(3).Str(""), &two_names,
       "pypirsf: dep-name id 2 out of range (2 names)"},
      {"pool index", Bytes().Byte(2).Uvarint(1).Str("").Uvarint(0).Uvarint(0).Uvarint(1).Str("1").Uvarint(1),
       nullptr, "pypirsf: pool index 1 out of range (1 entries)"},
      {"tag ref without tagsdict",
       Bytes()
           .Byte(2)
           .Uvarint(1)
           .Str("")
           .Uvarint(0)
           .Uvarint(0)
           .Uvarint(1)
           .Str("1")
           .Uvarint(0)
           .Uvarint(4)
           .Uvarint(1),
       nullptr, "pypirsf: tag section slot 0: pypirsf: tag ref 1 out of range (0 triples)"},
      {"yank past end", tenVersions().Uvarint(0).Uvarint(2).Uvarint(3).Uvarint(6), nullptr,
       "pypirsf: yank index 10 out of range or non-ascending (prev 3, 10 versions)"},
      {"yank overflow", tenVersions().Uvarint(0).Uvarint(2).Uvarint(0).Uvarint(~0ull), nullptr,
       "pypirsf: yank index 0 out of range or non-ascending (prev 0, 10 versions)"},
      {"yank delta cut", tenVersions().Uvarint(0).Uvarint(2).Uvarint(0), nullptr,
       "pypirsf: reading yank delta 1: pypirsf: unexpected end of data"},
      {"huge counts", Bytes().Byte(2).Uvarint(~0ull >> 1).Str(""), nullptr,
       "pypirsf: unexpected end of data"},
      {"varint overflow", Bytes().Byte(2).Raw(std::string(10, '\xff')), nullptr,
       "pypirsf: uvarint overflows 64 bits"},
  };
  // In these cases, "raw body empty" has only the format byte, so the first count read fails. Name
  // id 3 against two names is reported zero-based as 2, and tag control 4 asks for one reference
  // with no dictionary. "yank past end" reaches 3, then 4 + 6 = 10. In "yank overflow", 1 + (2^64
  // - 1) wraps to 0, below its delta. "huge counts" claims 2^63 - 1 sets and fails at the end of
  // data, and ten 0xff bytes carry more than 64 bits.
  for (const auto& c : cases) {
    EXPECT_THAT(DecodePackage(c.field, c.dict, nullptr), IsErrorWith(c.message)) << c.name;
  }
}

TEST(Dictionaries, Fields) {
  // Format byte 1 and completeness byte 1 with no entries: the dictionary is complete and empty,
  // and reference 1 is absent.
  auto empty_complete = ParseTagsdictField(Bytes().Byte(1).Byte(1));
  ASSERT_OK(empty_complete);
  EXPECT_TRUE(empty_complete->Complete());
  EXPECT_EQ(empty_complete->Len(), 0u);
  EXPECT_FALSE(empty_complete->Tag(1).has_value());

  EXPECT_THAT(ParseTagsdictField(Bytes().Byte(2)), IsErrorWith("pypirsf: bad tagsdict format byte 0x02"));
  EXPECT_THAT(ParseTagsdictField(Bytes().Byte(1).Byte(2)),
              IsErrorWith("pypirsf: bad tagsdict completeness byte 0x02"));
  EXPECT_THAT(ParseTagsdictField(Bytes().Byte(1)), IsError(ErrUnexpectedEnd()));
  // Entry indexes in the message are zero-based: the second entry, the empty one, is entry 1.
  EXPECT_THAT(ParseTagsdictField(Bytes().Byte(1).Byte(0).Str("a").Str("")),
              IsErrorWith("pypirsf: tagsdict entry 1 is empty"));

  EXPECT_THAT(ParseDepsdictField(Bytes().Byte(0)), IsErrorWith("pypirsf: bad depsdict format byte 0x00"));
  // The depsdict layout here is a format byte, a name count and the names, then the zdict length
  // and its bytes; a length past the data and bytes that are not a dictionary both fail.
  EXPECT_THAT(ParseDepsdictField(Bytes().Byte(1).Uvarint(0).Uvarint(9).Raw("abc")),
              IsErrorWith("pypirsf: zdict length 9 exceeds 3 bytes remaining"));
  EXPECT_THAT(ParseDepsdictField(Bytes().Byte(1).Uvarint(0).Uvarint(3).Raw("abc")),
              IsErrorWith(HasSubstr("not in the standard dictionary format")));
  // A zero-length zdict is accepted, the bytes after it are not rejected, and the field still
  // reports a decoder.
  auto names = ParseDepsdictField(Bytes().Byte(1).Uvarint(2).Str("a").Str("b").Uvarint(0).Raw("ignored"));
  ASSERT_OK(names);
  EXPECT_THAT(names->Names(), ElementsAre("a", "b"));
  EXPECT_TRUE(names->HasDecoder());
}

TEST(YankHistory, Transitions) {
  // Payload: format version 1 and one more byte, then one project with one version and two
  // transitions, each a stamp and a flag (set at the first, cleared at the second).
  const std::string payload = Bytes()
                                  .Byte(1)
                                  .Byte(1)
                                  .Uvarint(1)
                                  .Str("pkg")
                                  .Uvarint(1)
                                  .Str("1.0")
                                  .Uvarint(2)
                                  .Str("20240101")
                                  .Byte(1)
                                  .Str("20240301")
                                  .Byte(0);
  auto history = DecodeYankHistory(Bytes().Byte(2).Raw(payload), nullptr);
  ASSERT_OK(history);
  EXPECT_TRUE(history->Captured());
  // YankedAt is true from the first transition's stamp up to the second's and false from then on;
  // an unknown project reads as not yanked.
  EXPECT_FALSE(history->YankedAt("pkg", "1.0", "20231231"));
  EXPECT_TRUE(history->YankedAt("pkg", "1.0", "20240101"));
  EXPECT_TRUE(history->YankedAt("pkg", "1.0", "20240229"));
  EXPECT_FALSE(history->YankedAt("pkg", "1.0", "20240301"));
  // The last transition's flag is 0, and YankedLatest is false.
  EXPECT_FALSE(history->YankedLatest("pkg", "1.0"));
  EXPECT_FALSE(history->YankedAt("other", "1.0", "20240201"));

  // Error cases: an empty field, an unsupported version byte, trailing bytes after the payload,
  // and a payload cut to 12 bytes.
  EXPECT_THAT(DecodeYankHistory("", nullptr), IsErrorWith("pypirsf: empty deps field"));
  EXPECT_THAT(DecodeYankHistory(Bytes().Byte(2).Byte(2), nullptr),
              IsErrorWith("pypirsf: yank history: unsupported format version 2"));
  EXPECT_THAT(DecodeYankHistory(Bytes().Byte(2).Raw(payload).Raw("xy"), nullptr),
              IsErrorWith("pypirsf: yank history: 2 trailing bytes after decode"));
  EXPECT_THAT(DecodeYankHistory(Bytes().Byte(2).Raw(payload.substr(0, 12)), nullptr),
              IsError(ErrUnexpectedEnd()));
}

}  // namespace
}  // namespace pyresolver::pypirsf
