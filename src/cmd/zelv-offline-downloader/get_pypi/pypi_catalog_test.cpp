/*
 * Tests for catalogue narrowing. Most tests parse a small JSON catalogue with `Catalog`, narrow it
 * with `narrowPyPICatalog` against a specifier and a file filter, and check the releases and files
 * left, the downloads scheduled, the counters in `pypiNarrowingState` and the lines printed. Where
 * one state object is passed to several narrowings, it stands for a single run. Other tests check
 * that reading only the admitted releases and then narrowing gives the same bytes as narrowing the
 * whole catalogue, and that replaying `pypiListedFiles` schedules what a second narrowing does.
 * The rest cover the repair, key, download and selection-key helpers.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/get_pypi/pypi_specs.hpp"
#include "cmd/zelv-offline-downloader/testing/printed_lines.hpp"
#include "core/testing/matchers.hpp"
#include "requirements/filters.hpp"

namespace cmd {
namespace {

using core::testing::IsErrorWith;
using storetypes::PyPIPackageJSONRecord;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A parse failure is recorded as a test failure, and an empty record is returned, so that the test
// goes on and fails on its own checks instead of dereferencing an error.
PyPIPackageJSONRecord Catalog(std::string_view json) {
  auto catalog = storetypes::ParsePyPIPackageJSON(json);
  EXPECT_OK(catalog);
  return catalog ? *std::move(catalog) : PyPIPackageJSONRecord();
}

// A catalogue without "releases" counts as having none; versions come out in the container's
// iteration order.
std::vector<std::string> ReleaseVersions(const PyPIPackageJSONRecord& catalog) {
  std::vector<std::string> versions;
  for (const auto& [version, files] : catalog.Releases.value_or(decltype(catalog.Releases)::value_type())) {
    versions.push_back(version);
  }
  return versions;
}

// `at` requires the release to still be listed, so tests call this only for versions they expect
// to survive.
std::vector<std::string> FileNames(const PyPIPackageJSONRecord& catalog, const std::string& version) {
  std::vector<std::string> names;
  for (const auto& file : catalog.Releases->at(version)) names.push_back(file.Filename);
  return names;
}

// A bare OS family needs no python axis, because it names no architecture.
pypiFileFilter LinuxOnly() {
  auto filter = newPyPIFileFilter({{"platform", {"linux"}}});
  EXPECT_OK(filter);
  return *filter;
}

// Narrowed with "<3" and `LinuxOnly`, release 3.0 is refused by the specifier. The only file of
// 2.0 has no sha256, so 2.0 is left empty and dropped. The macOS wheel of 1.0 is refused by the
// filter. "info" names 3.0, which is then gone.
constexpr char kCatalog[] = R"({
  "info": {"name": "Demo", "version": "3.0", "upload_time_iso_8601": "2024-03-01T00:00:00Z"},
  "releases": {
    "1.0": [
      {"filename": "demo-1.0.tar.gz", "digests": {"sha256": "aa"}, "size": 12},
      {"filename": "demo-1.0-py3-none-manylinux_2_17_x86_64.whl", "digests": {"sha256": "bb"}},
      {"filename": "demo-1.0-py3-none-macosx_11_0_arm64.whl", "digests": {"sha256": "cc"}}
    ],
    "2.0": [{"filename": "demo-2.0.tar.gz", "digests": {"md5": "x"}}],
    "3.0": [{"filename": "demo-3.0.tar.gz", "digests": {"sha256": "dd"}}]
  },
  "releases_order": ["3.0", "2.0", "1.0"],
  "last_serial": 7
})";

// With "<3", four files are considered: three in 1.0 and one in 2.0. Only the macOS wheel counts
// as skipped; the md5-only file is dropped without being counted. Only the tarball gives a size
// (12), so the wheel keeps the default of -1.
TEST(NarrowPyPICatalog, DropsReleasesAndFilesAndSchedulesEachDigestOnce) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    PyPIPackageJSONRecord catalog = Catalog(kCatalog);
    pypiNarrowingState state;
    testing::PrintedLines output;
    auto narrowed = narrowPyPICatalog(catalog, "demo", "<3", LinuxOnly(), state, output, quiet);
    ASSERT_OK(narrowed);
    EXPECT_TRUE(narrowed->changed);
    EXPECT_THAT(narrowed->downloads,
                ElementsAre(pypiPackageFile{"demo-1.0.tar.gz", "aa", 12},
                            pypiPackageFile{"demo-1.0-py3-none-manylinux_2_17_x86_64.whl", "bb"}));
    EXPECT_THAT(ReleaseVersions(catalog), ElementsAre("1.0"));
    EXPECT_THAT(FileNames(catalog, "1.0"),
                ElementsAre("demo-1.0.tar.gz", "demo-1.0-py3-none-manylinux_2_17_x86_64.whl"));
    EXPECT_EQ(state.considered, 4);
    EXPECT_EQ(state.skipped, 1);
    const std::string entirely = "Excluding demo 2.0 entirely: none of its files can be staged for this run";
    // `quiet` suppresses only the missing-digest line; the line for a release excluded entirely is
    // printed either way.
    if (quiet) {
      EXPECT_THAT(output.lines, ElementsAre(entirely));
    } else {
      EXPECT_THAT(output.lines,
                  ElementsAre("Excluding demo-2.0.tar.gz from demo: its catalog entry carries no "
                              "sha256 digest, so its contents cannot be verified",
                              entirely));
    }
  }
}

// Digest "aa" appears in both releases and in both catalogues, yet it is scheduled once.
// `considered` still counts every sighting: three files in the first catalogue plus one in 1.0 of
// the second makes 4.
TEST(NarrowPyPICatalog, ADigestIsScheduledOnceAcrossTheRunAndCountedEachTime) {
  constexpr char kShared[] = R"({"releases": {
    "1.0": [{"filename": "shared-1.0.tar.gz", "digests": {"sha256": "aa"}}],
    "1.1": [{"filename": "shared-1.0.tar.gz", "digests": {"sha256": "aa"}},
            {"filename": "other-1.1.tar.gz", "digests": {"sha256": "bb"}}]}})";
  pypiNarrowingState state;
  testing::PrintedLines output;
  PyPIPackageJSONRecord first = Catalog(kShared);
  auto narrowed = narrowPyPICatalog(first, "one", "", pypiFileFilter(), state, output, false);
  ASSERT_OK(narrowed);
  // A repeated digest removes nothing from the catalogue, so it leaves `changed` false.
  EXPECT_FALSE(narrowed->changed);
  EXPECT_THAT(narrowed->downloads, ElementsAre(pypiPackageFile{"shared-1.0.tar.gz", "aa"},
                                               pypiPackageFile{"other-1.1.tar.gz", "bb"}));
  PyPIPackageJSONRecord second = Catalog(kShared);
  // "==1.0" drops release 1.1, which sets `changed`. The remaining file's digest is already in
  // `state`, so nothing new is scheduled, but the file stays listed.
  narrowed = narrowPyPICatalog(second, "two", "==1.0", pypiFileFilter(), state, output, false);
  ASSERT_OK(narrowed);
  EXPECT_TRUE(narrowed->changed);
  EXPECT_THAT(narrowed->downloads, IsEmpty());
  EXPECT_THAT(FileNames(second, "1.0"), ElementsAre("shared-1.0.tar.gz")) << "still listed";
  EXPECT_EQ(state.considered, 4);
  EXPECT_THAT(state.scheduledDigests, UnorderedElementsAre("aa", "bb"));
  // Dropping a release by specifier prints no line; only a release emptied by the file checks
  // does.
  EXPECT_THAT(output.lines, IsEmpty());
}

TEST(NarrowPyPICatalog, RefusesACatalogWhoseFilesCannotBeStored) {
  // Names and digests that would escape or split a path: traversal, a slash, "..", a digest
  // holding a path, and an embedded NUL. The NUL is kept by building the string with an explicit
  // length of 3.
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"../../etc/passwd", "aa"},     {"a/b.whl", "aa"}, {"..", "aa"}, {"a.tar.gz", "../x"},
      {std::string("a\0b", 3), "aa"},
  };
  for (const auto& [name, digest] : hostile) {
    SCOPED_TRACE(name);
    PyPIPackageJSONRecord catalog;
    catalog.Releases.emplace();
    storetypes::PyPIDistributionRecord file;
    file.Filename = name;
    file.Digests["sha256"] = digest;
    (*catalog.Releases)["1.0"] = {file};
    pypiNarrowingState state;
    testing::PrintedLines output;
    EXPECT_THAT(narrowPyPICatalog(catalog, "demo", "", pypiFileFilter(), state, output, false),
                IsErrorWith(HasSubstr("the catalog of demo lists a file that cannot be stored: unsafe path "
                                      "component")));
    // The failure leaves `state` untouched: nothing is counted and no digest is recorded.
    EXPECT_EQ(state.considered, 0);
    EXPECT_THAT(state.scheduledDigests, IsEmpty());
  }
  // A release the specifier removes steers no path.
  PyPIPackageJSONRecord catalog =
      Catalog(R"({"releases": {"9.0": [{"filename": "../x", "digests": {"sha256": "a"}}]}})");
  pypiNarrowingState state;
  testing::PrintedLines output;
  EXPECT_OK(narrowPyPICatalog(catalog, "demo", "<9", pypiFileFilter(), state, output, false));
}

TEST(ReadSpecifiedPyPICatalog, ReadsOnlyAdmittedReleasesAndNarrowsToTheSameBytes) {
  // "" drops no release, "<3" drops 3.0, "==3.0" drops 1.0 and 2.0, and ">9" drops them all.
  // `releasesDropped` is therefore true exactly for the non-empty specifiers here.
  for (const std::string_view specs : {"", "<3", "==3.0", ">9"}) {
    SCOPED_TRACE(specs);
    PyPIPackageJSONRecord whole = Catalog(kCatalog);
    pypiNarrowingState whole_state;
    testing::PrintedLines whole_output;
    auto whole_narrowed =
        narrowPyPICatalog(whole, "demo", specs, LinuxOnly(), whole_state, whole_output, false);
    ASSERT_OK(whole_narrowed);
    repairRewrittenPyPICatalog(whole);

    auto specified = readSpecifiedPyPICatalog(kCatalog, specs);
    ASSERT_OK(specified);
    EXPECT_EQ(specified->releasesDropped, specs != "");
    pypiNarrowingState state;
    testing::PrintedLines output;
    auto narrowed = narrowPyPICatalog(specified->catalog, "demo", specs, LinuxOnly(), state, output, false);
    ASSERT_OK(narrowed);
    repairRewrittenPyPICatalog(specified->catalog);
    // Releases removed while reading no longer exist when narrowing runs, so narrowing alone may
    // report no change. Combining the flag with `releasesDropped` gives the whole route's answer.
    EXPECT_EQ(narrowed->changed || specified->releasesDropped, whole_narrowed->changed);
    EXPECT_EQ(narrowed->downloads, whole_narrowed->downloads);
    EXPECT_EQ(output.lines, whole_output.lines);
    EXPECT_EQ(*specified->catalog.MarshalJSON(), *whole.MarshalJSON());
  }
}

TEST(PyPIListedFiles, ScheduleWhatNarrowingTheNarrowedCatalogAgainSchedules) {
  PyPIPackageJSONRecord catalog = Catalog(kCatalog);
  pypiNarrowingState first;
  testing::PrintedLines output;
  // After narrowing, only the 1.0 tarball ("aa") and the manylinux wheel ("bb") remain.
  ASSERT_OK(narrowPyPICatalog(catalog, "demo", "<3", LinuxOnly(), first, output, false));
  repairRewrittenPyPICatalog(catalog);
  const std::vector<pypiPackageFile> listed = pypiListedFiles(catalog);
  EXPECT_THAT(listed, ElementsAre(pypiPackageFile{"demo-1.0.tar.gz", "aa", 12},
                                  pypiPackageFile{"demo-1.0-py3-none-manylinux_2_17_x86_64.whl", "bb"}));

  // Read back as the rerun finds it, with one digest already scheduled by another catalog.
  PyPIPackageJSONRecord again = Catalog(*catalog.MarshalJSON());
  pypiNarrowingState narrowing;
  narrowing.scheduledDigests.insert("aa");
  pypiNarrowingState replaying = narrowing;
  output.lines.clear();
  auto narrowed = narrowPyPICatalog(again, "demo", "<3", LinuxOnly(), narrowing, output, false);
  ASSERT_OK(narrowed);
  // The narrowed catalogue already satisfies both the specifier and the filter, so narrowing it
  // again removes nothing and prints nothing.
  EXPECT_FALSE(narrowed->changed);
  EXPECT_THAT(output.lines, IsEmpty());
  // Both routes schedule only "bb" and count the same two considered files with none skipped.
  EXPECT_EQ(schedulePyPIListedFiles(listed, replaying), narrowed->downloads);
  EXPECT_EQ(replaying.scheduledDigests, narrowing.scheduledDigests);
  EXPECT_EQ(replaying.considered, narrowing.considered);
  EXPECT_EQ(replaying.skipped, narrowing.skipped);
}

TEST(ReadSpecifiedPyPICatalog, FailsAsTheWholeReadDoesExceptInRefusedReleases) {
  // Release 2.0 holds a file whose "size" is a string, so parsing the whole catalogue fails.
  constexpr char kBadTwo[] = R"({"releases": {"1.0": [], "2.0": [{"size": "big"}]}})";
  const auto whole = storetypes::ParsePyPIPackageJSON(kBadTwo);
  ASSERT_FALSE(whole.has_value());
  // When 2.0 is admitted it is read in full, and the read fails with exactly the message of the
  // whole parse.
  EXPECT_THAT(readSpecifiedPyPICatalog(kBadTwo, "==2.0"), IsErrorWith(whole.error().message()));
  // A refused release is never read beyond its syntax.
  auto kept = readSpecifiedPyPICatalog(kBadTwo, "==1.0");
  ASSERT_OK(kept);
  EXPECT_THAT(ReleaseVersions(kept->catalog), ElementsAre("1.0"));
  // Even in a refused release, broken JSON syntax still fails the read.
  EXPECT_THAT(readSpecifiedPyPICatalog(R"({"releases": {"2.0": [}})", "==1.0"),
              IsErrorWith(HasSubstr("parse error")));
}

TEST(RepairRewrittenPyPICatalog, RepairsTheReleaseOrderAndTheNewestVersion) {
  struct Case {
    std::string name;
    std::string json;
    std::vector<std::string> order;
    std::string version;
    std::string upload_time;
  };
  // The cases run as follows. In the first, the order is rebuilt from the remaining releases:
  // 2.0rc1 before 1.0, and "junk", which is no PEP 440 version, last; "info" named the removed
  // 3.0, so its version and upload time are emptied. In the second, 11.0 has no release and leaves
  // the order, while 10.0 is still newest, so "info" is kept. In the third, an absent order stays
  // absent. In the fourth, with no release left, both the order and "info" are emptied.
  const std::vector<Case> cases = {
      {"info names a removed release",
       R"({"info": {"version": "3.0", "upload_time_iso_8601": "t"}, "releases": {"1.0": [], "2.0rc1": [], "junk": []},
           "releases_order": ["3.0", "2.0rc1", "1.0"]})",
       {"2.0rc1", "1.0", "junk"},
       "",
       ""},
      {"info names the newest release",
       R"({"info": {"version": "10.0", "upload_time_iso_8601": "t"}, "releases": {"10.0": [], "9.0": []},
           "releases_order": ["11.0", "10.0", "9.0"]})",
       {"10.0", "9.0"},
       "10.0",
       "t"},
      {"no release order stays without one",
       R"({"info": {"version": "1.0", "upload_time_iso_8601": "t"}, "releases": {"1.0": []}})",
       {},
       "1.0",
       "t"},
      {"no release left",
       R"({"info": {"version": "1.0", "upload_time_iso_8601": "t"}, "releases": {},
           "releases_order": ["1.0"]})",
       {},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PyPIPackageJSONRecord catalog = Catalog(c.json);
    repairRewrittenPyPICatalog(catalog);
    EXPECT_EQ(catalog.ReleasesOrder, c.order);
    EXPECT_EQ(catalog.Info->Version, c.version);
    EXPECT_EQ(catalog.Info->UploadTimeIso8601, c.upload_time);
  }
  // Without "info", the repair creates none but still rebuilds the stale order. The marshalled
  // bytes show "info" omitted and "last_serial" defaulting to 0.
  PyPIPackageJSONRecord without_info = Catalog(R"({"releases": {"1.0": []}, "releases_order": ["2.0"]})");
  repairRewrittenPyPICatalog(without_info);
  EXPECT_FALSE(without_info.Info);
  EXPECT_THAT(without_info.ReleasesOrder, ElementsAre("1.0"));
  EXPECT_EQ(*without_info.MarshalJSON(),
            R"({"releases":{"1.0":[]},"releases_order":["1.0"],"last_serial":0})");
}

TEST(PyPIPackageFileKey, EscapesTheNameAndDigestAsOnePathSegmentAndS3Key) {
  // The key is the escaped file name, "@", then the digest. "+" and sub-delimiters are
  // percent-escaped. A space and a percent sign come out escaped twice: a space becomes "%20" and
  // then "%2520".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl", "torch-2.4.0%2Bcpu-cp312-cp312-linux_x86_64.whl@d"},
      {"Plain_name-1.0.tar.gz", "Plain_name-1.0.tar.gz@d"},
      {"a!'()*,;.zip", "a%21%27%28%29%2A%2C%3B.zip@d"},
      {"a b%.zip", "a%2520b%2525.zip@d"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(pypiPackageFileKey(name, "d"), key) << name;
}

TEST(PyPIPackageFileDownload, FetchesAndStoresUnderTheKeyCheckedAgainstDigestAndSize) {
  // The URL is the base, "/pypi/packages/" and the key. The stored file name is the key, and the
  // digest and size are carried over for checking.
  const getter::Download download =
      pypiPackageFileDownload("http://sync", {"torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl", "d1", 7});
  EXPECT_EQ(download.URL, "http://sync/pypi/packages/torch-2.4.0%2Bcpu-cp312-cp312-linux_x86_64.whl@d1");
  EXPECT_EQ(download.FileName, "torch-2.4.0%2Bcpu-cp312-cp312-linux_x86_64.whl@d1");
  EXPECT_EQ(download.Sha256, "d1");
  EXPECT_EQ(download.Size, 7);
}

TEST(PyPICatalogSelectionKey, CoversTheSpecifierTargetsAndWheelTagOptions) {
  // Without a target matrix or wheel-tag projects, the key is just the specifier.
  EXPECT_EQ(pypiCatalogSelectionKey("==1.0", {}, {}), "==1.0");
  const std::vector<std::string> no_wheel_tags = {"numpy", "torch"};
  // Each axis is appended as "axis==values;" after "|environment=", and the project list is
  // appended after "|no-wheel-tags=", comma-joined.
  EXPECT_EQ(pypiCatalogSelectionKey("==1.0", {{"platform", {"linux", "windows"}}, {"python", {"3.12"}}},
                                    no_wheel_tags),
            "==1.0|environment=python==3.12;platform==linux,windows;|no-wheel-tags=numpy,torch");
}

// Read once, a specifier admits what reading it for every version did.
TEST(pypiSpecs, AdmitsWhatMatchPythonMatches) {
  // The cases cover an empty specifier, which admits even a non-version; a pre-release against
  // "<3"; a wildcard; "||" alternatives; a compatible-release clause; and a specifier that does
  // not parse.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "1.0"},
      {"", "not a version"},
      {"==1.0", "1.0.0"},
      {"==1.0", "1.1"},
      {">=1,<2", "1.5"},
      {">=1,<2", "2.0"},
      {"<3", "3.0a1"},
      {"==1.*", "1.2rc1"},
      {">=2||==0.5", "0.5"},
      {">=2||==0.5", "1.0"},
      {">=1", "garbage"},
      {"~=3", "3.1"},
      {"not a specifier", "1.0"},
  };
  for (const auto& [specs, version] : cases) {
    const auto matched = requirements::MatchPython(specs, version);
    // An error from `MatchPython` counts as not admitted, so an unparsable specifier must admit
    // nothing.
    EXPECT_EQ(pypiSpecs(specs).admits(version), matched && *matched) << specs << " against " << version;
  }
}

}  // namespace
}  // namespace cmd
