/*
 * Tests for collectPackageShas (deduplication, listed sizes, the saturating estimate, pruning
 * under a window, rewritten files and their mode, printed lines, and rejected digests), and for
 * readPackageSources agreeing with the full decoder. They also cover the names, URLs, date bounds
 * and path checks of snapshotDetailsArtifacts, DownloadSize formatting, and onlyMissingFiles. The
 * CollectPackageShas fixture writes details files into a temporary directory and records what Say
 * prints.
 */
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

#include "cmd/zelv-offline-downloader/downloader/test_support.hpp"
#include "cmd/zelv-offline-downloader/reqspec/since.hpp"
#include "internal/plain_sources.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;

using testsupport::Mode;
using testsupport::ReadFile;
using getter::testing::RecordingCommand;
using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Digests of distinct source files.
const std::string kA(64, 'a'), kB(64, 'b'), kV1(64, '1'), kV2(64, '2'), kX(64, 'c'), kO1(64, 'd');

// One details entry as the service writes it.
std::string entry(std::string_view sha, std::string_view version, int size = 0, int size_rewritten = 0) {
  // Zero sizes by default, which collectPackageShas treats as unpublished. The raw_desc carries a
  // Version line, so retainArchivedByVersion can read the version.
  return fmt::format(R"({{"sha256sum":"{}","sha256sum_rewritten":"","size":{},"size_rewritten":{},)"
                     R"("raw_desc":"Package: p\nVersion: {}\n"}})",
                     sha, size, size_rewritten, version);
}

class CollectPackageShas : public ::testing::Test {
 protected:
  // Writes "<file>" with the given lists and returns its item.
  Artifact details(std::string_view name, std::string_view file, std::string_view current,
                   std::string_view archived) {
    // The lists are raw JSON text, so passing "null" writes a null list.
    WriteFile(dir_.path() / file,
              fmt::format(R"({{"name":"{}","Current":{},"Archived":{}}})", name, current, archived));
    // The URL is left empty because collection only reads the local files.
    return {.Name = std::string(name), .FileName = std::string(file), .Dir = dir_.path().string(), .URL = {}};
  }
  std::string read(std::string_view file) { return ReadFile(dir_.path() / file); }

  // The digests collected and the estimate; the sizes of the files are the
  // concern of one test alone.
  std::pair<std::set<std::string>, DownloadSize> collect(const std::vector<Artifact>& items,
                                                         std::optional<timetext::Time> window,
                                                         const RetainedVersions& retained = {}) {
    // The second argument of Say is false here; QuietPrintsNothing passes true and expects no
    // lines.
    auto collected = collectPackageShas(Say(out_, false), items, window, retained);
    EXPECT_OK(collected);
    if (!collected) return {};
    std::set<std::string> digests;
    for (const auto& [digest, bytes] : collected->first) digests.insert(digest);
    return {std::move(digests), collected->second};
  }

  TempDir dir_;
  RecordingCommand out_;
  // collectPackageShas only checks whether a window is given; pruning is decided by the digest and
  // version sets, not by this date.
  const timetext::Time window_ = reqspec::ParseSince("2024-01-01").value();
};

TEST_F(CollectPackageShas, WithoutWindowFetchesEveryDigestOnceAndPrunesNothing) {
  const std::vector<Artifact> items = {
      details("a", "a_20240101.json", "[" + entry(kA, "2", 1024) + "]", "[" + entry(kB, "1") + "]"),
      details("a", "a_20240102.json", "[" + entry(kA, "2", 1024) + "]", "[" + entry(kB, "1") + "]"),
  };
  const std::string before = read("a_20240101.json");
  auto [shas, size] = collect(items, std::nullopt);
  EXPECT_THAT(shas, UnorderedElementsAre(kA, kB));
  // kA is counted once at 1024 although both files list it, and kB has no size, so it adds one
  // unsized file.
  EXPECT_EQ(size.String(), "1024 B plus 1 file(s) of unpublished size");
  EXPECT_EQ(read("a_20240101.json"), before);
  EXPECT_THAT(out_.Lines(), IsEmpty());
}

TEST_F(CollectPackageShas, EachSourceGetsTheSizeOfItsFileWhereTheListingsAgree) {
  const std::vector<Artifact> items = {
      details("a", "a_20240101.json", "[" + entry(kA, "2", 1024, 2048) + "]",
              "[" + entry(kB, "1") + "," + entry(kX, "0", 7) + "]"),
      details("a", "a_20240102.json", "[" + entry(kA, "2", 1024, 2048) + "]", "[" + entry(kX, "0", 8) + "]"),
  };
  const auto collected = collectPackageShas(Say(out_, false), items, std::nullopt, {});
  ASSERT_OK(collected);
  // The original size, not the rewritten one: a source is named by its original digest.
  EXPECT_THAT(collected->first, UnorderedElementsAre(Pair(kA, 1024), Pair(kB, -1), Pair(kX, -1)));
}

TEST_F(CollectPackageShas, AbsurdPublishedSizesSaturateTheEstimate) {
  const std::string huge = "9223372036854775807";
  std::string current = "[" + entry(kA, "1") + "," + entry(kB, "2") + "]";
  // Replaces the eight characters "size":0 in both entries, and leaves "size_rewritten" alone
  // because of its underscore. The first source adds the maximum, and the second would overflow,
  // so the estimate saturates.
  for (std::size_t at; (at = current.find(R"("size":0)")) != std::string::npos;) {
    current.replace(at, 8, R"("size":)" + huge);
  }
  auto [shas, size] = collect({details("a", "a_20240101.json", current, "null")}, std::nullopt);
  EXPECT_EQ(size.Bytes, std::numeric_limits<std::int64_t>::max());
}

TEST_F(CollectPackageShas, WindowKeepsArchivedEntriesThatAreCurrentSomewhere) {
  // The archived B of both files is outside the window; the archived A is the
  // file current in the newer snapshot.
  const std::vector<Artifact> items = {
      details("a", "a_20240101.json", "null", "[" + entry(kA, "2", 0, 10) + "," + entry(kB, "1") + "]"),
      details("a", "a_20240102.json", "[" + entry(kA, "2", 0, 10) + "]", "[" + entry(kB, "1") + "]"),
  };
  // The first pass finds only kA as current for "a", since the first file's Current is null. The
  // second pass removes kB from both files, giving two exclusions, and kA's size_rewritten of 10
  // gives the estimate.
  auto [shas, size] = collect(items, window_);
  EXPECT_THAT(shas, UnorderedElementsAre(kA));
  EXPECT_EQ(size.Bytes, 10);
  // The null list stays null; the pruned one is an array, empty when nothing is left.
  EXPECT_EQ(read("a_20240101.json"),
            R"({"name":"a","Current":null,"Archived":[)" + entry(kA, "2", 0, 10) + "]}");
  EXPECT_EQ(read("a_20240102.json"),
            R"({"name":"a","Current":[)" + entry(kA, "2", 0, 10) + R"(],"Archived":[]})");
  // The rewrite uses mode 0640, so no group write or execute bits and no bits for others are set.
  EXPECT_EQ(Mode(dir_.path() / "a_20240102.json") & 0037, 0u);
  EXPECT_THAT(out_.Lines(), ElementsAre("Excluded 2 archived package versions outside the --since window."));
}

TEST_F(CollectPackageShas, WindowKeepsRetainedVersionsOfAPackageWithoutCurrentFiles) {
  const std::string undecodable =
      R"({"sha256sum":")" + kX +
      R"(","sha256sum_rewritten":"","size":0,"size_rewritten":0,"raw_desc":"no colon here"})";
  const std::vector<Artifact> items = {
      details("gone", "gone_20240101.json", "[]",
              "[" + entry(kV1, "1.0") + "," + entry(kV2, "2.0") + "," + undecodable + "]"),
      details("other", "other_20240101.json", "[]", "[" + entry(kO1, "1.0") + "]"),
  };
  // "gone" lists no current files, so its empty digest set hands it to the version rule: kV1 (1.0)
  // goes, kV2 (2.0) stays, and kX stays because its DESCRIPTION does not parse. "other" has
  // neither set, so nothing of it is pruned.
  auto [shas, size] = collect(items, window_, {.ArchivedVersions = {{"gone", {"2.0"}}}});
  // Without a retained set, "other" keeps everything.
  EXPECT_THAT(shas, UnorderedElementsAre(kV2, kX, kO1));
  EXPECT_THAT(out_.Lines(), ElementsAre("Excluded 1 archived package versions outside the --since window."));
}

TEST_F(CollectPackageShas, UnreadableFileCostsOnlyItsOwnSources) {
  std::vector<Artifact> items = {details("a", "a_20240101.json", "[" + entry(kA, "1") + "]", "null")};
  WriteFile(dir_.path() / "b_20240101.json", "{not json");
  items.push_back({.Name = "b", .FileName = "b_20240101.json", .Dir = dir_.path().string(), .URL = {}});
  items.push_back({.Name = "c", .FileName = "c_20240101.json", .Dir = dir_.path().string(), .URL = {}});
  // b is not JSON and c does not exist. Only the second pass prints, so each file gives one line.
  auto [shas, size] = collect(items, window_);
  EXPECT_THAT(shas, UnorderedElementsAre(kA));
  ASSERT_EQ(out_.Lines().size(), 2u);
  EXPECT_THAT(out_.Lines()[0], ::testing::StartsWith("Some errors occurred during download: unable to read " +
                                                     (dir_.path() / "b_20240101.json").string() + ": "));
  // A missing file fails in the read itself, without the "unable to read" wrapping, so only the
  // shared prefix is checked.
  EXPECT_THAT(out_.Lines()[1], ::testing::StartsWith("Some errors occurred during download: "));
}

TEST_F(CollectPackageShas, QuietPrintsNothing) {
  const std::vector<Artifact> items = {
      details("a", "a_20240101.json", "[" + entry(kA, "2") + "]", "[" + entry(kB, "1") + "]")};
  // kB is still pruned, since kA is current, but the exclusion line is silenced. kA has no size,
  // so it maps to -1.
  auto [shas, size] = collectPackageShas(Say(out_, true), items, window_, {}).value();
  EXPECT_THAT(shas, UnorderedElementsAre(Pair(kA, -1)));
  EXPECT_THAT(out_.Lines(), IsEmpty());
}

TEST_F(CollectPackageShas, DigestThatIsNoSha256FailsQuoted) {
  for (const std::string& bad :
       {std::string("../../etc/passwd"), std::string(63, 'a'), std::string(64, 'g')}) {
    const std::vector<Artifact> items = {
        details("a", "a_20240101.json", "[" + entry(bad, "1") + "]", "null")};
    EXPECT_THAT(
        collectPackageShas(Say(out_, false), items, std::nullopt, {}),
        IsErrorWith("invalid SHA-256 \"" + bad + "\" in " + (dir_.path() / "a_20240101.json").string()));
  }
}

// Builds a record whose snapshots are not deleted and list no files.
rsftypes::FullPackageRecordWithRepo record(std::string name, std::vector<std::string> snapshots) {
  rsftypes::FullPackageRecordWithRepo out{.Name = std::move(name), .Repo = {}, .Snapshots = {}};
  for (std::string& key : snapshots)
    out.Snapshots.push_back(
        {.Name = {}, .Snapshot = std::move(key), .Deleted = false, .Files = {}, .Archived = {}});
  return out;
}

// The package sources of a details file are scanned without decoding the
// document where it is plain; whatever the file holds, they and the failures
// must be those of the whole decoder.
TEST(ReadPackageSources, AgreesWithTheWholeDecoder) {
  const std::string a = entry(kA, "1.0", 10, 0);
  const std::string b = entry(kB, "2.0", 10, 7);
  struct Case {
    std::string json;
    bool plain;  // read by the scan
  };
  const std::vector<Case> cases = {
      {R"({"name":"p","Current":[)" + a + R"(],"Archived":[)" + b + "]}", true},
      {R"({"Archived":[)" + b + R"(],"Current":[)" + a + "]}", true},  // Current first all the same
      {" {\"name\" : \"p\",\n\t\"Current\" : [ " + a + " , " + b + " ] }\r\n", true},
      {"{}", true},
      {R"({"Current":[],"Archived":[{}]})", true},
      // Escapes, UTF-8 and members no field reads, nested, with every kind of value.
      {R"({"Current":[{"sha256sum":")" + kA +
           R"(","raw_desc":"Maintainer: J\u00f6rg \u003cj@x.org\u003e \ud83d\ude00 \"\\\/\b\f\n\r\t é 中 😀",)"
           R"("size":-0,"extra":{"a":[1,-2,0,true,false,null,"\u0041",{"b":[]}]}}],"other":[null]})",
       true},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","size":9223372036854775807}]})", false},  // 19 digits
      // Documents the scan leaves to the decoder, which reads them its own way.
      {R"({"current":[)" + a + "]}", false},             // a field by another case
      {R"({"Current":[)" + a + R"(],"Current":[]})", false},  // given twice
      {R"({"Current":[{"SHA256SUM":")" + kB + R"(","sha256sum":")" + kA + R"("}]})", false},
      {R"({"Current":null,"Archived":[)" + b + "]}", false},
      {R"({"Current":[null]})", false},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","size":1.0}]})", false},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","size":1e2}]})", false},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","size":"12"}]})", false},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","size":18446744073709551615}]})", false},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","size":18446744073709551616}]})", false},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","x":1e999}]})", false},
      {R"({"Current":[{"sha256sum":")" + kA + R"(","x":01}]})", false},
      {R"({"Current":[{"sha256sum":"\u0061"}]})", false},
      {R"({"name":7})", false},
      {R"({"x":"\ud800"})", false},
      {R"({"x":"\udc00\ud800"})", false},
      {R"({"x":"\ud800\u0041"})", false},
      {R"({"x":"\x"})", false},
      {"{\"x\":\"\xc0\xaf\"}", false},           // an overlong form
      {"{\"x\":\"\xed\xa0\x80\"}", false},       // an encoded surrogate
      {"{\"x\":\"\xf4\x90\x80\x80\"}", false},  // beyond U+10FFFF
      {"{\"x\":\"\xe4\xb8\"}", false},            // cut short
      {"{\"x\":\"a\tb\"}", false},                 // a control character
      {"\xef\xbb\xbf{}", false},                      // a byte order mark
      {std::string(R"({"x":)") + std::string(100, '[') + std::string(100, ']') + "}", false},
      {std::string(R"({"x":)") + std::string(600, '[') + std::string(600, ']') + "}", false},
      {R"({"Current":[],})", false},
      {R"({"Current":[]} x)", false},
      {R"({"Current":[]})" + std::string(1, '\0'), false},
      {"[]", false},
      {"", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The same path is overwritten for every case, so each reading sees only its own case's text.
    const std::string path = (dir.path() / "p_20240101.json").string();
    WriteFile(path, c.json);
    // Pins which documents plainPackageSources handles, so the fallback to the full decoder is
    // exercised too.
    EXPECT_EQ(plainPackageSources(c.json).has_value(), c.plain);
    const auto whole = readSnapshotDetails(path);
    const auto scanned = readPackageSources(path);
    // Whatever the text, the result must equal the full decoder's sources, or the failure must
    // have exactly its message.
    if (whole) {
      EXPECT_THAT(scanned, IsOkAndHolds(packageSources(whole->Doc)));
    } else {
      EXPECT_THAT(scanned, IsErrorWith(whole.error().message()));
    }
  }
}

TEST(SnapshotDetailsArtifacts, CaseCollisionsGetDistinctLocalNamesAndBoundsSkipDates) {
  const std::vector records = {record("Foo", {"20231231", "20240101"}), record("foo", {"20240101"}),
                               record("bar", {"2024XX01"})};
  const std::int64_t start = 1704067200;  // 2024-01-01
  // "Foo" and "foo" collide, so both get hex suffixes, and Foo's 20231231 falls before the start
  // and is dropped. "bar_2024XX01" is not a date, so it is kept and unsuffixed. Every URL uses the
  // published name.
  auto items = snapshotDetailsArtifacts(records, "/d/data", "http://s/data", start, std::nullopt, "x.rsf");
  ASSERT_OK(items);
  std::vector<std::pair<std::string, std::string>> names;
  for (const Artifact& item : *items) names.emplace_back(item.FileName, item.URL);
  EXPECT_THAT(names, ElementsAre(Pair("Foo_20240101_466f6f.json", "http://s/data/Foo_20240101.json"),
                                 Pair("foo_20240101_666f6f.json", "http://s/data/foo_20240101.json"),
                                 Pair("bar_2024XX01.json", "http://s/data/bar_2024XX01.json")));
  EXPECT_EQ((*items)[0].Dir, "/d/data");
  EXPECT_EQ((*items)[0].Name, "Foo");
}

TEST(SnapshotDetailsArtifacts, NamesThatWouldSteerAPathFail) {
  for (const auto& bad : {record("../x", {"20240101"}), record("a/b", {"20240101"}),
                          record("ok", {"../../.."}), record("", {"20240101"})}) {
    EXPECT_THAT(
        snapshotDetailsArtifacts({bad}, "/d/data", "http://s/data", std::nullopt, std::nullopt, "x.rsf"),
        IsErrorWith(AllOf(HasSubstr("unsafe path component"), HasSubstr(" in x.rsf"))))
        << bad.Name;
  }
}

TEST(DownloadSize, PrintsBinaryUnits) {
  const struct {
    DownloadSize size;
    std::string text;
  } cases[] = {
      {{0, 0}, "0 B"},
      {{1024, 0}, "1024 B"},
      {{1025, 0}, "1.0 KB"},
      {{1 << 20, 0}, "1024.0 KB"},
      {{(1 << 20) + 1, 0}, "1.0 MB"},
      {{(std::int64_t{3} << 30) + (std::int64_t{1} << 29), 2}, "3.5 GB plus 2 file(s) of unpublished size"},
      {{(std::int64_t{1} << 60) + 1, 0}, "1.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.size.String(), c.text) << c.size.Bytes;
}

TEST(OnlyMissingFiles, IsTrueOnlyWhenEveryFailureIsNotFound) {
  const core::Error missing = core::wrapf(getter::ErrNotFound(), "{} when getting x", getter::ErrNotFound());
  const core::Error broken("500 Internal Server Error when getting y");
  EXPECT_TRUE(onlyMissingFiles(core::Status{}));
  EXPECT_TRUE(onlyMissingFiles(missing));
  EXPECT_TRUE(onlyMissingFiles(*core::join({missing, missing})));
  EXPECT_FALSE(onlyMissingFiles(broken));
  EXPECT_FALSE(onlyMissingFiles(*core::join({missing, broken})));
  // A not-found error inside a nested join does not make up for a sibling that is a different
  // failure.
  EXPECT_FALSE(onlyMissingFiles(*core::join({*core::join({missing}), broken})));
}

}  // namespace
}  // namespace cmd
