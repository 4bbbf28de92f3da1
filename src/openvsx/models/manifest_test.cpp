/*
 * Tests ReadRSFManifest against manifests that the rsfencode test encoder builds from a schema and
 * a list of Records, each Record keyed by field name within each kind of value. fullRecord and
 * fullSummary give one extension with every field set, together with the summary it must read as.
 * smallRecord and smallSummary give a minimal second record that follows it in the file. The cases
 * cover a full read, empty input, unknown and missing fields at each nesting level, the wording
 * and cause of nested errors, array counts too large for their bytes, and randomly damaged copies
 * that must be refused or read without a crash.
 */
#include "openvsx/models/manifest.hpp"

#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

#include "repository-snapshot-format/reader.hpp"
#include "testsupport/rsfencode/openvsx.hpp"

namespace models {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOkAndHolds;
using rsfencode::FieldSpec;
using rsfencode::Record;
using rsfencode::Schema;
using rsfencode::Type;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Builds the Time the reader makes from a stored microsecond count; micros(0) is the epoch, which
// is the time expected for a version whose timestamp_micro is 0.
Time micros(std::int64_t value) {
  return Time(std::chrono::microseconds(value));
}

// Two builds of one version, and a version without builds.
Record fullRecord() {
  // Holds the values the reader must keep exactly as stored: a multi-byte UTF-8 description, an
  // empty changelog_name, an empty list, an empty string inside a list, a negative download count
  // and a build size of 1LL << 40, which needs more than 32 bits. The second version sets only
  // version, pre_release and timestamp_micro, and fullSummary expects its other fields at their
  // defaults.
  return {
      .strings = {{"id", "someone.else"},  // ignored: the id comes from namespace and name
                  {"namespace", "Acme"},
                  {"name", "Tools"},
                  {"public_id", "pub-1"},
                  {"display_name", "Acme Tools"},
                  {"description", "Tools \xe2\x9c\x93"},
                  {"license", "MIT"},
                  {"latest_version", "2.0.0"},
                  {"state_checksum", "c0ffee"},
                  {"icon", "icon.png"},
                  {"readme_name", "README.md"},
                  {"changelog_name", ""},
                  {"license_name", "LICENSE"},
                  {"homepage", "https://acme.example"},
                  {"repository", "https://git.example/acme"},
                  {"bugs", "https://git.example/acme/issues"},
                  {"publisher_display_name", "Acme Inc."},
                  {"publisher_id", "acme-id"}},
      .bools = {{"verified", true}, {"deprecated", false}, {"preview", true}},
      .ints = {{"latest_timestamp_micro", 1718000000123456}, {"review_count", 12}, {"download_count", -3}},
      .floats = {{"average_rating", 4.25}},
      .lists = {{"extension_kind", {"workspace", "ui"}}, {"categories", {}}, {"tags", {"a", "", "c"}}},
      .records = {{"versions",
                   {{.strings = {{"version", "2.0.0"},
                                 {"engines", "^1.80.0"},
                                 {"gallery_color", "#fff"},
                                 {"gallery_theme", "dark"},
                                 {"sponsor_link", "https://sponsor.example"},
                                 {"engines_quorlin", ">=2026.1"}},
                     .bools = {{"pre_release", false}},
                     .ints = {{"timestamp_micro", 1718000000123456}},
                     .lists = {{"dependencies", {"Acme.Core", "other.lib"}},
                               {"bundled_extensions", {"acme.pack-member"}},
                               {"localized_languages", {"de", "fr"}}},
                     .records = {{"platforms",
                                  {{.strings = {{"platform", "linux-x64"}, {"sha256", "aa"}},
                                    .ints = {{"size", 1024}}},
                                   {.strings = {{"platform", "universal"}, {"sha256", "bb"}},
                                    .ints = {{"size", 1LL << 40}}}}}}},
                    {.strings = {{"version", "1.0.0-rc.1"}},
                     .bools = {{"pre_release", true}},
                     .ints = {{"timestamp_micro", 0}}}}},
                  {"snapshots",
                   {{.strings = {{"checkpoint", "2024-06-01"}, {"version", "1.0.0-rc.1"}}},
                    {.strings = {{"checkpoint", "2024-06-10"}, {"version", "2.0.0"}},
                     .bools = {{"deleted", true}}}}}},
  };
}

ExtensionSummary fullSummary() {
  // The expected read of fullRecord, field for field. There is no id here, because the summary
  // keys on namespace and name, so the record's id value must leave no trace.
  return {
      .Key = {"Acme", "Tools"},
      .PublicID = "pub-1",
      .DisplayName = "Acme Tools",
      .Description = "Tools \xe2\x9c\x93",
      .License = "MIT",
      .Verified = true,
      .Deprecated = false,
      .ExtensionKind = {"workspace", "ui"},
      .Categories = {},
      .Tags = {"a", "", "c"},
      .LatestVersion = "2.0.0",
      .LatestTimestamp = micros(1718000000123456),
      .StateChecksum = "c0ffee",
      .Versions = {{.Version = "2.0.0",
                    .Timestamp = micros(1718000000123456),
                    .PreRelease = false,
                    .Engines = "^1.80.0",
                    .EnginesQuorlin = ">=2026.1",
                    .Platforms = {{"linux-x64", "aa", 1024}, {"universal", "bb", 1LL << 40}},
                    .Dependencies = {"Acme.Core", "other.lib"},
                    .BundledExtensions = {"acme.pack-member"},
                    .GalleryColor = "#fff",
                    .GalleryTheme = "dark",
                    .SponsorLink = "https://sponsor.example",
                    .LocalizedLanguages = {"de", "fr"}},
                   {.Version = "1.0.0-rc.1", .Timestamp = micros(0), .PreRelease = true}},
      .Icon = "icon.png",
      .ReadmeName = "README.md",
      .ChangelogName = "",
      .LicenseName = "LICENSE",
      .Homepage = "https://acme.example",
      .Repository = "https://git.example/acme",
      .Bugs = "https://git.example/acme/issues",
      .PublisherDisplayName = "Acme Inc.",
      .PublisherID = "acme-id",
      .AverageRating = 4.25,
      .ReviewCount = 12,
      .DownloadCount = -3,
      .Preview = true,
      .Snapshots = {{"2024-06-01", false, "1.0.0-rc.1"}, {"2024-06-10", true, "2.0.0"}},
  };
}

// A second record, so that every case also shows that a record ends where its size says.
Record smallRecord() {
  // Sets only namespace, name and one version with only its version string; smallSummary expects
  // every other field at its default.
  return {.strings = {{"namespace", "b"}, {"name", "c"}},
          .records = {{"versions", {{.strings = {{"version", "0.1"}}}}}}};
}

ExtensionSummary smallSummary() {
  return {.Key = {"b", "c"}, .Versions = {{.Version = "0.1"}}};
}

// The second record reads as smallSummary only if the first record's size made the reader stop
// exactly at its end. EXPECT_EQ uses the defaulted operator== of ExtensionSummary and of every
// type it holds.
TEST(ReadRSFManifest, ReadsEveryFieldOfEveryRecordInFileOrder) {
  const std::string bytes = rsfencode::Encode(rsfencode::OpenVSXSchema(), {fullRecord(), smallRecord()});
  const auto extensions = ReadRSFManifest(bytes);
  ASSERT_OK(extensions);
  ASSERT_THAT(*extensions, SizeIs(2));
  EXPECT_EQ((*extensions)[0], fullSummary());
  EXPECT_EQ((*extensions)[1], smallSummary());
}

// Both zero bytes and an index followed by no records give an empty vector, not an error.
TEST(ReadRSFManifest, EmptyFileAndBareIndexHoldNoExtensions) {
  EXPECT_THAT(ReadRSFManifest(""), IsOkAndHolds(IsEmpty()));
  EXPECT_THAT(ReadRSFManifest(rsfencode::Encode(rsfencode::OpenVSXSchema(), {})), IsOkAndHolds(IsEmpty()));
}

// Fields a reader does not know are skipped wherever they stand, and the
// optional fields may be missing: the records read as the full ones, less what
// the file does not have.
TEST(ReadRSFManifest, SkipsUnknownFieldsAnywhereAndReadsWithoutOptionalOnes) {
  // Three shapes of extra field: a string, a list of records with their own fields x and y, and a
  // string list. Together they show skipping for each kind of value.
  const FieldSpec text{"extra"};
  const FieldSpec records{"extra_records", Type::kRecords, {{"x"}, {"y", Type::kInt}}};
  const FieldSpec strings{"extra_list", Type::kStrings};
  struct Case {
    std::string name;
    Schema schema;
    // Defaults to no change, because most cases expect the full summary; only removals clear what
    // the file no longer holds.
    std::function<void(ExtensionSummary&)> expect = [](ExtensionSummary&) {};
  };
  const Schema base = rsfencode::OpenVSXSchema();
  using rsfencode::Insert;
  using rsfencode::Remove;
  // Insert takes the path of record fields down to the level to edit and the name of the field the
  // new one goes before, where an empty name means the end of that level. Remove takes the same
  // path and the name of the field to drop.
  const std::vector<Case> cases = {
      {"before id", Insert(base, {}, "id", text)},
      {"between two fields", Insert(base, {}, "license", records)},
      {"after preview", Insert(base, {}, "", strings)},
      {"first in a version", Insert(base, {"versions"}, "version", records)},
      {"after the last field of a version", Insert(base, {"versions"}, "", text)},
      {"between platforms and engines_quorlin", Insert(base, {"versions"}, "engines_quorlin", strings)},
      {"after the last field of a build", Insert(base, {"versions", "platforms"}, "", records)},
      {"first in a build", Insert(base, {"versions", "platforms"}, "platform", text)},
      {"after the last field of a snapshot", Insert(base, {"snapshots"}, "", text)},
      {"without engines_quorlin", Remove(base, {"versions"}, "engines_quorlin"),
       [](ExtensionSummary& e) { e.Versions[0].EnginesQuorlin.clear(); }},
      {"without preview", Remove(base, {}, "preview"), [](ExtensionSummary& e) { e.Preview = false; }},
      {"without review_count: the fields after it are not read", Remove(base, {}, "review_count"),
       [](ExtensionSummary& e) {
         // review_count is the second of the four optional fields after snapshots, so its absence
         // ends the record there. average_rating is still read, while download_count and preview
         // fall back to 0 and false even though fullRecord sets them.
         e.ReviewCount = 0;
         e.DownloadCount = 0;
         e.Preview = false;
       }},
      {"without snapshots and the fields after it",
       Remove(Remove(Remove(Remove(Remove(base, {}, "preview"), {}, "download_count"), {}, "review_count"),
                     {}, "average_rating"),
              {}, "snapshots"),
       [](ExtensionSummary& e) {
         // With snapshots gone, the first optional field is missing, so nothing after versions is
         // read.
         e.Snapshots.clear();
         e.AverageRating = 0;
         e.ReviewCount = 0;
         e.DownloadCount = 0;
         e.Preview = false;
       }},
  };
  for (const Case& c : cases) {
    // The extra values are set in every case, whatever its schema, so one expected summary serves
    // them all; the reader must leave no trace of any of them.
    Record full = fullRecord();
    full.strings["extra"] = "skip me";
    full.records["extra_records"] = {{.strings = {{"x", "1"}}, .ints = {{"y", 2}}}};
    full.lists["extra_list"] = {"p", "q"};
    for (Record& version : full.records["versions"]) {
      version.strings["extra"] = "skip me too";
      version.records["extra_records"] = {{.strings = {{"x", "v"}}}};
      version.lists["extra_list"] = {"r"};
      for (Record& build : version.records["platforms"]) {
        build.strings["extra"] = "and me";
        // Two extra records here, one of them empty, so a skipped list of records with an empty
        // element is covered too.
        build.records["extra_records"] = {{.ints = {{"y", 5}}}, {}};
      }
    }
    for (Record& snapshot : full.records["snapshots"]) snapshot.strings["extra"] = "me";
    ExtensionSummary want = fullSummary();
    // Applies the case's removals to the expectation before the read is compared.
    c.expect(want);
    const auto extensions = ReadRSFManifest(rsfencode::Encode(c.schema, {full, smallRecord()}));
    ASSERT_OK(extensions) << c.name;
    // smallSummary coming second shows the skipping left the reader at the start of the next
    // record.
    EXPECT_THAT(*extensions, ElementsAre(want, smallSummary())) << c.name;
  }
}

// Flips the four bytes before the first occurrence of `marker` (a string's
// length) to a length that runs past the end of the file.
std::string withLongString(std::string bytes, std::string_view marker) {
  // The first occurrence must be the string meant, so markers are chosen to appear once, such as
  // "E3" or "other.lib".
  const std::size_t at = bytes.find(marker);
  EXPECT_NE(at, std::string::npos);
  bytes.replace(at - 4, 4, "\xff\xff\xff\x7f");
  return bytes;
}

TEST(ReadRSFManifest, FailuresNestTheirCauses) {
  const Schema base = rsfencode::OpenVSXSchema();
  // fullRecord plus four added versions that set only version and engines. Each engines value is
  // distinct, so withLongString finds the last one.
  std::vector<Record> four_versions = {fullRecord()};
  for (int i = 0; i < 4; ++i) {
    four_versions[0].records["versions"].push_back(
        {.strings = {{"version", "1"}, {"engines", "E" + std::to_string(i)}}});
  }
  // The fourth version is element 5 of the first record (two come first).
  const std::string long_engines = withLongString(rsfencode::Encode(base, four_versions), "E3");
  {
    // Only the fourth added version's engines length is spoiled. The error must therefore name
    // version 5 and engines, and still carry UnexpectedEndOfFile as its cause under the added
    // context.
    const auto read = ReadRSFManifest(long_engines);
    EXPECT_THAT(read,
                IsErrorWith(HasSubstr("unable to read extension record from RSF-encoded OpenVSX manifest: "
                                      "read version 5: read engines: record at offset")));
    ASSERT_FALSE(read);
    EXPECT_TRUE(core::is(read.error(), rsfformat::UnexpectedEndOfFile()));
  }
  {
    // Dropping a required field from the schema makes the reader fail when it seeks homepage in
    // the index, with FieldNotFound as the cause. The full message is matched, so each layer of
    // context must appear exactly once.
    const auto read =
        ReadRSFManifest(rsfencode::Encode(rsfencode::Remove(base, {}, "homepage"), {fullRecord()}));
    EXPECT_THAT(read, IsErrorWith("unable to read extension record from RSF-encoded OpenVSX manifest: "
                                  "advance to homepage: field not found in the index: homepage"));
    ASSERT_FALSE(read);
    EXPECT_TRUE(core::is(read.error(), rsfformat::FieldNotFound()));
  }
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const std::string good = rsfencode::Encode(base, {fullRecord(), smallRecord()});
  Schema bool_as_text = base;
  // Index 7 is verified, after id, namespace, name, public_id, display_name, description and
  // license. Declaring it as a string makes the index check refuse the file before any record is
  // read.
  bool_as_text[7].type = Type::kString;
  Schema swapped = base;
  // Swaps namespace and name, the second and third known fields, which the index check refuses as
  // out of order.
  std::swap(swapped[1], swapped[2]);
  // Messages are matched as substrings, innermost cause last. "other.lib" is version 0's second
  // dependency, so the path reads versions.dependencies[1]; "workspace" is element 0 of
  // extension_kind. The last two cases leave trailing bytes that cannot make up a whole record or
  // a whole record size.
  const std::vector<Case> cases = {
      {"a build field missing",
       rsfencode::Encode(rsfencode::Remove(base, {"versions", "platforms"}, "sha256"), {fullRecord()}),
       "unable to read extension record from RSF-encoded OpenVSX manifest: read version 0: read platform 0: "
       "advance "
       "to sha256: field not found"},
      {"a nested string array cut", withLongString(good, "other.lib"),
       "unable to read extension record from RSF-encoded OpenVSX manifest: read version 0: read "
       "versions.dependencies[1]: record at offset"},
      {"a top-level string array cut", withLongString(good, "workspace"),
       "unable to read extension record from RSF-encoded OpenVSX manifest: read extension_kind[0]: "
       "record at offset"},
      {"a snapshot cut", withLongString(good, "2024-06-10"),
       "unable to read extension record from RSF-encoded OpenVSX manifest: read snapshot 1: read checkpoint: "
       "record at offset"},
      {"a field of another type", rsfencode::Encode(bool_as_text, {}),
       "read RSF index: field verified has type 1 where a boolean is expected"},
      {"known fields out of order", rsfencode::Encode(swapped, {}),
       "read RSF index: field namespace stands after name"},
      {"a cut header", good.substr(0, 2), "read RSF index: unexpected index header read length 2"},
      {"a record cut short", good.substr(0, good.size() - 1),
       "unable to read record size from RSF-encoded OpenVSX manifest: record at offset"},
      {"a size field cut short", good + "\x01\x02",
       "unable to read record size from RSF-encoded OpenVSX manifest: record at offset"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(ReadRSFManifest(c.bytes), IsErrorWith(HasSubstr(c.message))) << c.name;
  }
}

TEST(ReadRSFManifest, ArrayCountsMustFitTheirBytes) {
  std::string bytes = rsfencode::Encode(rsfencode::OpenVSXSchema(), {fullRecord()});
  // The tags array holds "a", "" and "c": its count stands before the first one.
  const std::size_t a =
      bytes.find(std::string("\x01\x00\x00\x00"
                             "a\x00\x00\x00\x00",
                             9));
  ASSERT_NE(a, std::string::npos);
  // The bytes searched for are the length-prefixed "a" followed by the zero length of the empty
  // tag, so the four bytes before them are the tags count. The count written in its place is one
  // the reader reports as 65535 elements, which cannot fit in the bytes that remain, so the read
  // must fail on the count itself.
  bytes.replace(a - 4, 4, std::string("\xff\xff\x00\x00", 4));
  EXPECT_THAT(ReadRSFManifest(bytes),
              IsErrorWith(HasSubstr("read tags count: 65535 elements do not fit in 22 bytes")));
}

// Damaged copies of a manifest are refused or read, never misread into a crash
// (the sanitizer build checks every access).
TEST(ReadRSFManifest, SurvivesDamagedFiles) {
  const std::string good = rsfencode::Encode(rsfencode::OpenVSXSchema(), {fullRecord(), smallRecord()});
  // A fixed seed makes the 3000 rounds identical on every run.
  std::mt19937 random(5);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    const int flips = std::uniform_int_distribution<int>(1, 4)(random);
    // Each round rewrites one to four bytes at random positions with random values; a byte may get
    // its own value back.
    for (int i = 0; i < flips; ++i) {
      bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)] =
          static_cast<char>(random() & 0xFF);
    }
    // Every third round also truncates the copy to a random length, which may be zero.
    if (round % 3 == 0) bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
    refused += ReadRSFManifest(bytes).has_value() ? 0 : 1;
  }
  // A read that succeeds is also allowed, since a changed byte can land inside a string's text.
  // More than a third refused shows the damage mostly reaches the checks.
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace models
