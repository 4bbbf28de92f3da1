/*
 * Tests the Python catalogue record: reading and rewriting its JSON against a golden file and
 * against member rules, the errors a member of the wrong kind raises, and the version metadata's
 * JSON. They also test the order of distributions and releases: rank and upload time within one
 * version, order across versions, and that the comparator is a strict weak ordering. When a system
 * python3 with the packaging module is present, the release order of a seeded random corpus is
 * checked against that module's sorted output.
 */
#include "store/storetypes/pypi_catalogue.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "module_source_dir.hpp"
#include "testsupport/testsupport.hpp"

namespace storetypes {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reads the whole file in binary mode, so the golden text is compared byte for byte with no
// newline translation.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A catalogue shaped like PyPI's JSON interface, with members the record does
// not know (dropped), member names in other letter cases, null and empty
// members, and the members the sync service adds; rewritten exactly as the
// golden file says.
TEST(PyPIPackageJSONRecord, RewritesARealShapedCatalogue) {
  // The directory macro is a string literal, so adjacent-literal concatenation builds the fixture
  // path at compile time.
  auto record = ParsePyPIPackageJSON(readFile(ZELV_MODULE_SOURCE_DIR "/testdata/catalogue.json"));
  ASSERT_THAT(record, IsOk());
  const std::string want = readFile(ZELV_MODULE_SOURCE_DIR "/testdata/catalogue.rewritten.json");
  // The rewrite must equal the golden file exactly, so any change in member order, escaping or
  // omission rules fails here.
  ASSERT_THAT(record->MarshalJSON(), IsOkAndHolds(want));

  // What the mirroring commands read of it.
  const auto& files = record->Releases->at("2.32.3");
  // Two files are expected for that release; this assertion stops the test before the [0] indexing
  // below could read past the end.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Filename, "requests-2.32.3-py3-none-any.whl");
  // Digests are looked up by algorithm name with at(), which throws if the member was lost on
  // read, and gtest reports that as a failure.
  EXPECT_EQ(files[0].Digests.at("sha256"), "70761cfe03c773ceb22aa2f671b4757976145175cdfca038c02654d061d6dcc6");
  EXPECT_EQ(record->Info->Version, "2.32.3");

  // A rewritten catalogue reads back to the same text.
  auto again = ParsePyPIPackageJSON(want);
  // Reading the golden output and writing it again checks that the rewrite is a fixed point: a
  // second pass changes nothing.
  ASSERT_THAT(again, IsOk());
  EXPECT_THAT(again->MarshalJSON(), IsOkAndHolds(want));
}

// Folds both failure points into one text starting with "error: ", so a table test compares a
// single string and shows the message on mismatch.
std::string rewrite(std::string_view json) {
  auto record = ParsePyPIPackageJSON(json);
  if (!record) return "error: " + record.error().message();
  auto text = record->MarshalJSON();
  return text ? *text : "error: " + text.error().message();
}

// Each pair is an input and its expected rewrite. An absent "releases" comes out as null,
// "releases_order" is not written back, "last_serial" defaults to 0, and member names are matched
// whatever their letter case but written in lower case.
TEST(PyPIPackageJSONRecord, MemberRules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{}", R"({"releases":null,"last_serial":0})"},
      {R"({"releases":{},"releases_order":[]})", R"({"releases":{},"last_serial":0})"},
      // A platform of one text becomes a list; null leaves the member out.
      {R"({"info":{"platform":""}})",
       R"({"info":{"author":null,"author_email":null,"bugtrack_url":null,"description":null,)"
       R"("description_content_type":null,"docs_url":null,"download_url":null,"home_page":null,"keywords":null,)"
       R"("license":null,"license_expression":null,"maintainer":null,"maintainer_email":null,"name":"",)"
       R"("package_url":null,"platform":[""],"project_url":null,"project_urls":null,"release_url":null,)"
       R"("requires_python":null,"summary":null,"version":"","md5_digest":null,"sha256_digest":null,)"
       R"("remote_sha":null},"releases":null,"last_serial":0})"},
      // False, zero and empty members are left out; -1 downloads and a present false "blocked" stay.
      {R"({"releases":{"1.0":[{"yanked":false,"has_sig":false,"comment_text":"","downloads":-1,)"
       R"("upload_time":"2020-01-01T00:00:00","blocked":false,"vulns":null,"blocking_rule":null}]}})",
       R"({"releases":{"1.0":[{"downloads":-1,"blocked":false}]},"last_serial":0})"},
      {R"({"RELEASES":{"1.0":[{"FILENAME":"a.whl","Size":1}]},"Last_Serial":5})",
       R"({"releases":{"1.0":[{"filename":"a.whl","size":1}]},"last_serial":5})"},
  };
  // Streaming the input after the check labels a failing case with the JSON that produced it.
  for (const auto& [json, want] : cases) EXPECT_EQ(rewrite(json), want) << json;
}

// A member of the wrong JSON kind, a negative or fractional number for an unsigned field, an array
// where the record itself is expected, or truncated input fails the whole parse. Only a substring
// of each message is matched.
TEST(PyPIPackageJSONRecord, WrongKindsFailTheDocument) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"info":{"author":12}})", "Type float64 can't be decoded to NullString: 12"},
      {R"({"releases":{"1.0":[{"filename":["a"]}]}})", "cannot unmarshal array into field filename"},
      {R"({"releases":{"1.0":[{"size":-1}]}})", "cannot unmarshal number into field size of type uint64"},
      {R"({"releases":{"1.0":[{"size":1.5}]}})", "cannot unmarshal number into field size of type uint64"},
      {R"({"releases":{"1.0":{"filename":"a"}}})", "cannot unmarshal object into field 1.0 of type list"},
      {R"({"releases":[]})", "cannot unmarshal array into field releases of type map"},
      {R"({"releases":{"1.0":[{"digests":{"sha256":1}}]}})", "into field digests of type string"},
      {R"({"last_serial":"5"})", "cannot unmarshal string into field last_serial of type uint64"},
      {R"([])", "cannot unmarshal array into a value of type PyPIPackageJSONRecord"},
      {R"({"info":)", "parse error"},
  };
  for (const auto& [json, message] : cases) {
    EXPECT_THAT(ParsePyPIPackageJSON(json), IsErrorWith(HasSubstr(std::string(message)))) << json;
  }
}

// ProjectUrls holds raw JSON text marked valid; when that text does not parse, the write must
// return an error instead of a value.
TEST(PyPIPackageJSONRecord, RawJSONThatIsNoJSONFailsTheWrite) {
  PyPIPackageJSONRecord record;
  record.Info.emplace().ProjectUrls = RawJSON{.String = "{oops", .Valid = true};
  EXPECT_FALSE(record.MarshalJSON().has_value());
}

// An empty metadata still writes all three members, with empty lists and empty text.
TEST(PyPIVersionMetadata, JSON) {
  EXPECT_EQ(PyPIVersionMetadata{}.MarshalJSON(), R"({"requires_dist":[],"requires_python":"","provides_extra":[]})");
  const PyPIVersionMetadata metadata{.RequiresDist = {"idna>=2"},
                                     .RequiresPython = ">=3.8",
                                     .ProvidesExtra = {"socks"},
                                     .WheelTags = {"py3-none-any"},
                                     .HasSdist = true,
                                     .WtagsCaptured = true};
  const std::string json = metadata.MarshalJSON();
  EXPECT_EQ(json, R"({"requires_dist":["idna\u003e=2"],"requires_python":"\u003e=3.8","provides_extra":["socks"]})");
  PyPIVersionMetadata read;
  ASSERT_THAT(read.UnmarshalJSON(nlohmann::json::parse(json)), IsOk());
  EXPECT_EQ(read.RequiresDist, metadata.RequiresDist);
  EXPECT_EQ(read.RequiresPython, metadata.RequiresPython);
  EXPECT_EQ(read.ProvidesExtra, metadata.ProvidesExtra);
  // The wheel tags are absent from the JSON, so a round trip loses them: the read copy's list
  // stays empty while the three written members match.
  EXPECT_TRUE(read.WheelTags.empty());
}

// Builds a distribution with only version, package type, upload text and filename set; the
// filename is the label that names() reports.
PyPIDistributionRecord file(std::string version, std::string type = "bdist_wheel", std::string uploaded = "",
                            std::string name = "") {
  PyPIDistributionRecord record;
  record.Version = std::move(version);
  record.PackageType = std::move(type);
  record.UploadTimeIso8601 = std::move(uploaded);
  record.Filename = std::move(name);
  return record;
}

std::vector<std::string> names(const std::vector<PyPIDistributionRecord>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) out.push_back(record.Filename);
  return out;
}

TEST(DistributionOrder, WithinOneVersion) {
  // The rank ignores surrounding whitespace and letter case: wheel 0, sdist 1, egg 2.
  EXPECT_EQ(pypiPackageTypeRank(" BDIST_wheel\n"), 0);
  EXPECT_EQ(pypiPackageTypeRank("sdist"), 1);
  EXPECT_EQ(pypiPackageTypeRank("bdist_egg"), 2);
  std::vector<PyPIDistributionRecord> records = {
      file("1.0", "bdist_wheel", "2024-01-02T00:00:00Z", "late-wheel"),
      file("1.0", "sdist", "2024-01-03T00:00:00Z", "sdist"),
      file("1.0", "bdist_wheel", "", "timeless-wheel"),
      file("1.0", "bdist_wheel", "2024-01-01T00:00:00.5+01:00", "early-wheel"),
      file("1.0", "bdist_egg", "2024-01-04T00:00:00Z", "egg"),
      file("1.0", "bdist_wheel", "January", "unreadable-wheel"),
  };
  // Higher ranks come first: egg, then sdist, then the wheels. Wheels without a readable upload
  // time come before dated ones, and dated ones run from earliest. The +01:00 offset puts the
  // early wheel at 23:00:00.5 UTC on the previous day, before the late one.
  SortDistributions(records);
  EXPECT_THAT(names(records),
              ElementsAre("egg", "sdist", "timeless-wheel", "unreadable-wheel", "early-wheel", "late-wheel"));
}

TEST(DistributionOrder, AcrossVersions) {
  std::vector<PyPIDistributionRecord> records = {file("2.0", "", "", "2.0"), file("1.10", "", "", "1.10"),
                                                  file("not a version", "", "", "x"), file("1.9", "", "", "1.9")};
  SortDistributions(records);
  // Ascending by version, comparing numeric parts so 1.9 precedes 1.10, with a text that is no
  // version first.
  EXPECT_THAT(names(records), ElementsAre("x", "1.9", "1.10", "2.0"));

  std::map<std::string, std::vector<PyPIDistributionRecord>> releases;
  for (const char* version : {"2.0", "1.10", "not a version", "1.9"}) releases[version];
  // The release order runs the other way: newest first, with texts that are no version last. The
  // map's own key order, where "1.10" sorts before "1.9", plays no part.
  EXPECT_THAT(ReleasesOrderOf(releases), ElementsAre("2.0", "1.10", "1.9", "not a version"));
}

// Two spellings of one PEP 440 version, and texts that are no versions, must
// not leave the order inconsistent: every triple of these records is ordered
// transitively, and equivalence is transitive too.
TEST(DistributionOrder, IsAStrictWeakOrdering) {
  // Mixes one version in three spellings (1.0, 1.0.0, v1.0), two non-version texts, and records
  // that differ only in upload time, so equivalent but unequal records are exercised.
  const std::vector<PyPIDistributionRecord> records = {
      file("1.0", "sdist", "2024-01-01T00:00:00Z"), file("1.0", "bdist_wheel"),  file("1.0.0", "sdist"),
      file("1.0.0", "bdist_egg"),                   file("v1.0", "bdist_wheel"),  file("x", "sdist"),
      file("y", "bdist_wheel"),                     file("x", "bdist_wheel"),     file("2.0", "sdist"),
      file("1.0", "sdist"),
  };
  const auto less = DistributionOrderLess;
  const auto equivalent = [&](const auto& a, const auto& b) { return !less(a, b) && !less(b, a); };
  for (const auto& a : records) {
    // All ordered triples of ten records make 1000 combinations. Irreflexivity, asymmetry,
    // transitivity and transitive equivalence together are the strict weak ordering that std::sort
    // requires.
    EXPECT_FALSE(less(a, a));
    for (const auto& b : records) {
      EXPECT_FALSE(less(a, b) && less(b, a));
      for (const auto& c : records) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        if (equivalent(a, b) && equivalent(b, c)) {
          EXPECT_TRUE(equivalent(a, c));
        }
      }
    }
  }
  // Where the documented order decides, this one agrees.
  EXPECT_TRUE(less(file("1.0", "sdist"), file("1.0", "bdist_wheel")));
  // A non-version text orders before any valid version, as in the cross-version sort above.
  EXPECT_TRUE(less(file("x"), file("1.0")));
  EXPECT_TRUE(less(file("1.0.0"), file("1.1")));
}

// Random PEP 440 versions in their many spellings, and texts that are none.
std::vector<std::string> versionCorpus() {
  // The fixed seed makes the corpus the same on every run, so a failure can be reproduced; pick(n)
  // yields 0 to n-1.
  std::mt19937 random(440);
  const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
  std::vector<std::string> versions = {"1.0",   "1.0.0", "1.0.0.0", "v1.0",    "1!0.5",    "1.0a1",   "1.0-alpha1",
                                       "1.0.RC1", "1.0rc1", "1.0c1",  "1.0.post1", "1.0-1",   "1.0_post2", "1.0.dev0",
                                       "1.0+local", "1.0+local.2", "1.0+LOCAL", "2.0",  "1.10",  "1.9", "foo", "bar",
                                       "1.0.x", "", "01.00", " 3.0\t"};
  const char* pre[] = {"a", "b", "rc", "alpha", "beta", "c", "pre", "preview"};
  const char* separators[] = {"", ".", "-", "_"};
  for (int i = 0; i < 400; ++i) {
    std::string v;
    if (pick(8) == 0) v += fmt::format("{}!", pick(3));
    // One to four release parts follow. Each part is usually 0 to 2, but one time in four it is up
    // to 29, so multi-digit parts like 10 against 9 occur.
    const int parts = 1 + pick(4);
    for (int p = 0; p < parts; ++p) v += fmt::format("{}{}", p ? "." : "", pick(4) == 0 ? pick(30) : pick(3));
    if (pick(3) == 0) v += fmt::format("{}{}{}", separators[pick(4)], pre[pick(8)], pick(3));
    if (pick(4) == 0) v += fmt::format("{}post{}", separators[pick(4)], pick(3));
    if (pick(5) == 0) v += fmt::format("{}dev{}", separators[pick(4)], pick(3));
    if (pick(6) == 0) v += fmt::format("+{}", pick(2) ? "abc.5" : "7");
    // About one draw in twenty gets a trailing "!bad", which cannot parse and lands in the
    // non-version group.
    if (pick(20) == 0) v += "!bad";
    versions.push_back(v);
  }
  return versions;
}

// "releases_order" against python3-packaging: newest first in PEP 440 order
// (spellings of one version by their text, descending), texts that are no
// version last (descending).
TEST(DistributionOrder, ReleasesOrderAgreesWithPythonPackaging) {
  const std::filesystem::path python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "no " << python;
  std::map<std::string, std::vector<PyPIDistributionRecord>> releases;
  // Keying a map by the text collapses duplicate draws, so each spelling is compared once.
  for (const std::string& version : versionCorpus()) releases[version];

  // The process id in the file name keeps concurrent runs from sharing the file.
  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / fmt::format("releases-order-{}.json", getpid());
  {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [version, files] : releases) keys.push_back(version);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the subprocess reads it.
    std::ofstream(input) << keys.dump();
  }
  // Valid versions are sorted descending as (Version, text) pairs, so equal versions fall back to
  // their text, descending; invalid texts follow, also descending.
  constexpr std::string_view kOracle = R"(
import json, sys
from packaging.version import Version, InvalidVersion
good, bad = [], []
for text in json.load(open(sys.argv[1])):
    try:
        good.append((Version(text), text))
    except InvalidVersion:
        bad.append(text)
order = [text for _, text in sorted(good, reverse=True)] + sorted(bad, reverse=True)
print(json.dumps(order))
)";
  auto run = testsupport::RunProcess({.args = {"-c", std::string(kOracle), input.string()}, .program = python});
  // The file is removed before any assertion, so a failed check leaves nothing behind.
  std::filesystem::remove(input);
  ASSERT_THAT(run, IsOk());
  // Only a missing packaging module skips the test; any other nonzero exit fails at the next
  // assertion.
  if (run->status != 0 && run->err.find("No module named 'packaging'") != std::string::npos) {
    GTEST_SKIP() << "python3-packaging is not installed";
  }
  ASSERT_EQ(run->status, 0) << run->err;
  const auto want = nlohmann::json::parse(run->out).get<std::vector<std::string>>();
  EXPECT_EQ(ReleasesOrderOf(releases), want);
}

}  // namespace
}  // namespace storetypes
