/*
 * Tests how a PyPI project record becomes flattened packages and enriched distribution records,
 * and how a package JSON document is parsed. The helpers build a project with an attached
 * catalogue: releases, their files and a licence expression. The tests compare Flatten output with
 * and without that catalogue. They also cover the precedence among the snapshot licence sources
 * (the licence map, the table index, the single value and the curated licence), blocking rules and
 * JSON encoding. With a catalogue, Flatten gives one package per ReleasesOrder entry; without one,
 * a single package for Version.
 */
#include "store/storetypes/pypi_project.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace storetypes {
namespace {

using core::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Midnight UTC of a civil date, built from sys_days, used as the expected time in comparisons.
timetext::Time day(int y, unsigned m, unsigned d) {
  return timetext::Time(std::chrono::sys_days(std::chrono::year(y) / m / d));
}

// A distribution record with only a filename and an upload time set, so Yanked starts false and
// the reason empty.
PyPIDistributionRecord upload(std::string filename, std::string time) {
  PyPIDistributionRecord record;
  record.Filename = std::move(filename);
  record.UploadTimeIso8601 = std::move(time);
  return record;
}

// A project whose catalogue is attached: two releases, the newer with two files.
PyPIProjectRecord withCatalogue() {
  PyPIProjectRecord project;
  project.Id = 5;
  project.SourceId = 2;
  project.Name = "zope-interface";
  project.ProjectName = "zope.interface";
  project.Version = "2.0";
  project.JsonPath = "index_json_v2/zope-interface/1700000000.json";
  project.AvailableVersions = {"2.0", "1.0"};
  // Never used while a catalogue is attached.
  project.LicenseCaptured = true;
  project.CapturedLicenseDisplay = "Stored";
  project.CapturedLicenseTypes.Strings = std::vector<std::string>{"Stored-1.0"};
  project.CapturedReleaseDate = NullTime{.Time = day(2001, 1, 1), .Valid = true};

  // The catalogue is held by shared_ptr and attached through SetLazyData; the stored Captured*
  // values above must lose to it.
  auto lazy = std::make_shared<PyPILazyData>();
  lazy->LicenseExpression = NullString{"MIT", true};
  // The tarball is at 10:00+02:00 (08:00 UTC) and the wheel at 09:00:00.5+02:00 (07:00:00.5 UTC),
  // so the second file is the earliest one.
  lazy->Releases["2.0"] = {upload("z-2.0.tar.gz", "2024-02-02T10:00:00.123456789+02:00"),
                           upload("z-2.0.whl", "2024-02-02T09:00:00.5+02:00")};
  lazy->Releases["2.0"][1].Yanked = true;
  lazy->Releases["2.0"][1].YankedReason = "broken";
  // An empty file list for 1.0 gives that package no distributions and no upload date.
  lazy->Releases["1.0"] = {};
  // "2.0" is listed twice, so Flatten makes three packages from two releases.
  lazy->ReleasesOrder = {"2.0", "1.0", "2.0"};
  project.SetLazyData(lazy);
  return project;
}

// A reference dynamic_cast throws std::bad_cast when the element is not a FlattenedPackage, which
// fails the test instead of reading a wrong type.
const FlattenedPackage& package(const std::unique_ptr<Flattened>& flattened) {
  return dynamic_cast<const FlattenedPackage&>(*flattened);
}

TEST(PyPIProjectRecord, FlattenWithTheCatalogue) {
  const PyPIProjectRecord project = withCatalogue();
  // The argument 9 becomes every package's RepoId.
  const auto packages = project.Flatten(9);
  ASSERT_EQ(packages.size(), 3u);  // one per entry of the order, repeats included
  const FlattenedPackage& newest = package(packages[0]);
  EXPECT_EQ(newest.Id, 5u);
  EXPECT_EQ(newest.Name, "zope-interface");
  EXPECT_EQ(newest.ProjectName, "zope.interface");
  EXPECT_EQ(newest.Version, "2.0");
  EXPECT_EQ(newest.Type, "Python");
  EXPECT_EQ(newest.RepoId, 9u);
  EXPECT_EQ(newest.SourceId, 2u);
  EXPECT_EQ(newest.JsonPath, project.JsonPath);
  EXPECT_THAT(newest.AvailableVersions, ElementsAre("2.0", "1.0"));
  // Names and types come from the catalogue's expression "MIT", not from the stored "Stored" and
  // "Stored-1.0".
  EXPECT_THAT(newest.Licenses, ElementsAre("MIT"));
  EXPECT_THAT(newest.LicenseTypes, ElementsAre("MIT"));
  // The earliest upload: 07:00 UTC, the wheel's.
  EXPECT_EQ(newest.PublicationDate, day(2024, 2, 2) + std::chrono::hours(7) + std::chrono::milliseconds(500));
  // Each Distribution is yanked flag, reason and filename, in the catalogue's file order.
  EXPECT_THAT(newest.Distributions, ElementsAre(Distribution{false, "", "z-2.0.tar.gz"},
                                                Distribution{true, "broken", "z-2.0.whl"}));
  EXPECT_THAT(newest.Metadata, IsEmpty());

  // No files and no snapshot date: the stored release date is not used either.
  const FlattenedPackage& older = package(packages[1]);
  EXPECT_EQ(older.Version, "1.0");
  EXPECT_EQ(older.PublicationDate, std::nullopt);
  EXPECT_THAT(older.Distributions, IsEmpty());
  EXPECT_THAT(older.Licenses, ElementsAre("MIT"));

  // The earliest time is chosen by instant but returned as the original text, offset and fraction
  // included; a version with no files gives "".
  EXPECT_EQ(project.LazyData()->EarliestUploadTimeISO("2.0"), "2024-02-02T09:00:00.5+02:00");
  EXPECT_EQ(project.LazyData()->EarliestUploadTimeISO("1.0"), "");
}

// Without a catalogue the date comes from ReleaseDate, then CuratedReleaseDate, then
// CapturedReleaseDate. Each step below spoils the source that currently wins.
TEST(PyPIProjectRecord, FlattenWithoutTheCatalogue) {
  PyPIProjectRecord project;
  project.Name = "pkg";
  project.Version = "3.1";
  project.ReleaseDate = std::string("\x4E\x20", 2);
  project.CuratedReleaseDate = "2020-05-06";
  project.CapturedReleaseDate = NullTime{.Time = day(2001, 1, 1), .Valid = true};

  // The lambda flattens again on each call because the project is changed between calls.
  const auto dated = [&project] {
    const auto packages = project.Flatten(1);
    EXPECT_EQ(packages.size(), 1u);
    const FlattenedPackage& only = package(packages.at(0));
    EXPECT_EQ(only.Version, "3.1");
    EXPECT_THAT(only.Distributions, IsEmpty());
    return only.PublicationDate;
  };
  EXPECT_EQ(dated(), day(2024, 10, 4));  // 20000 days after 1970-01-01
  // Bytes that do not read as a date move the choice to the curated date.
  project.ReleaseDate = "\xFF\xFF";
  EXPECT_EQ(dated(), day(2020, 5, 6));
  // A curated text that is not in year-month-day form is skipped, leaving the captured date.
  project.CuratedReleaseDate = "May 2020";
  EXPECT_EQ(dated(), day(2001, 1, 1));
  // With the captured date invalid as well, no source is left and the date is absent.
  project.CapturedReleaseDate.Valid = false;
  EXPECT_EQ(dated(), std::nullopt);

  // The snapshot date applies only to the record's own Version, so "3.0" gets none.
  EXPECT_EQ(project.snapshotReleaseDateForVersion("3.0"), std::nullopt);
}

// The precedence is: the LicenseValues map when present, otherwise LicenseTableIndex when present,
// otherwise the single LicenseValue for LicenseValueVersion.
TEST(PyPIProjectRecord, SnapshotLicenceSources) {
  PyPIProjectRecord project;
  project.Version = "1.0";
  project.LicenseTable = {{"", {"MIT License"}, {"MIT"}}, {"none", {}, {}}, {"other", {"X"}, {"X"}}};
  // "0.7" points at row 9 of a three-row table, so it has no value.
  project.LicenseTableIndex = std::map<std::string, std::uint32_t>{{"1.0", 0}, {"0.9", 1}, {"0.8", 2}, {"0.7", 9}};
  project.LicenseValueVersion = "0.6";
  project.LicenseValue = {.Kind = 0, .Names = {"Apache"}, .Types = {"Apache-2.0"}};

  EXPECT_EQ(project.snapshotLicenseValueForVersion("1.0"),
            (rsftypes::LicenseValue{0, {"MIT License"}, {"MIT"}}));
  EXPECT_EQ(project.snapshotLicenseValueForVersion("0.9")->Kind, 1);
  EXPECT_EQ(project.snapshotLicenseValueForVersion("0.8")->Kind, 2);
  EXPECT_EQ(project.snapshotLicenseValueForVersion("0.7"), std::nullopt);  // index beyond the table
  // With a table index, the single snapshot licence is not consulted.
  EXPECT_EQ(project.snapshotLicenseValueForVersion("0.6"), std::nullopt);
  // Once the index is gone, the single value keyed by "0.6" is used.
  project.LicenseTableIndex.reset();
  EXPECT_EQ(project.snapshotLicenseValueForVersion("0.6"), project.LicenseValue);

  // A present map of licences decides alone, even without an entry.
  project.LicenseValues = std::map<std::string, rsftypes::LicenseValue>{};
  EXPECT_EQ(project.snapshotLicenseValueForVersion("0.6"), std::nullopt);
  // The empty map also empties the names for "1.0", even though the table still holds MIT.
  EXPECT_THAT(project.snapshotLicenseNamesForVersion("1.0"), IsEmpty());
}

TEST(PyPIProjectRecord, ALicenceMarkedNone) {
  PyPIProjectRecord without = withCatalogue();
  // Passing nullptr detaches the catalogue, so Flatten falls back to the stored Captured* values.
  without.SetLazyData(nullptr);
  without.LicenseTable = {{"none", {}, {}}};
  without.LicenseTableIndex = std::map<std::string, std::uint32_t>{{"2.0", 0}};

  // With a catalogue, the fallback lists are not empty: "none" reads as unknown and stays.
  PyPIProjectRecord with = withCatalogue();
  with.LicenseTable = without.LicenseTable;
  with.LicenseTableIndex = without.LicenseTableIndex;
  // The snapshot row for 2.0 says "none", but the catalogue is attached, so the result is
  // UNKNOWN/Unknown.
  const auto from_catalogue = with.Flatten(1);
  EXPECT_THAT(package(from_catalogue[0]).Licenses, ElementsAre("UNKNOWN"));
  EXPECT_THAT(package(from_catalogue[0]).LicenseTypes, ElementsAre("Unknown"));

  // Without one there is no fallback: nothing, which the stored licences replace.
  EXPECT_THAT(without.licenseNamesForVersion("2.0", {}), IsEmpty());
  const auto stored = without.Flatten(1);
  ASSERT_EQ(stored.size(), 1u);
  // With no catalogue and an empty snapshot answer, the captured display and types fill the
  // package, and the captured date becomes its date.
  EXPECT_THAT(package(stored[0]).Licenses, ElementsAre("Stored"));
  EXPECT_THAT(package(stored[0]).LicenseTypes, ElementsAre("Stored-1.0"));
  EXPECT_EQ(package(stored[0]).PublicationDate, day(2001, 1, 1));
}

// A kind-2 value for the record's version gives way to the curated licence: its text split on ", "
// gives the names, and CuratedLicenseTypes gives the types.
TEST(PyPIProjectRecord, CuratedLicenceAndDisplay) {
  PyPIProjectRecord project;
  project.Version = "1.0";
  project.LicenseValueVersion = "1.0";
  project.LicenseValue = {2, {}, {}};
  project.CuratedLicense = "MIT, BSD";
  project.CuratedLicenseTypes = {"MIT", "BSD-3-Clause"};
  EXPECT_THAT(project.snapshotLicenseNamesForVersion("1.0"), ElementsAre("MIT", "BSD"));
  EXPECT_THAT(project.snapshotLicenseTypesForVersion("1.0"), ElementsAre("MIT", "BSD-3-Clause"));
  EXPECT_THAT(project.snapshotLicenseNamesForVersion(""), ElementsAre("MIT", "BSD"));  // no catalogue attached
  EXPECT_EQ(project.SnapshotLicenseDisplay(), "MIT, BSD");
  // Only kind 1 counts as declaring no licence; kind 2 does not.
  EXPECT_FALSE(project.SnapshotDeclaresNoLicense());
  project.LicenseValue = {1, {}, {}};
  EXPECT_TRUE(project.SnapshotDeclaresNoLicense());
  project.LicenseValue = {0, {"Apache"}, {}};
  // With kind 0 and a name present, the display follows the value's names even though a curated
  // licence is still set.
  EXPECT_EQ(project.SnapshotLicenseDisplay(), "Apache");
  project.Version = "2.0";
  // Changing Version to 2.0 leaves LicenseValueVersion 1.0 unmatched, so there is no display.
  EXPECT_EQ(project.SnapshotLicenseDisplay(), "");
}

// DistributionsMapWithMeta returns copies of the catalogue's records, filled with the project's
// name, ids, repo type, licences and the release's earliest upload time.
TEST(PyPIDistributionRecord, EnrichedWithTheProject) {
  PyPIProjectRecord project = withCatalogue();
  project.LicenseValueVersion = "2.0";
  project.LicenseValue = {.Kind = 0, .Names = {"Zope Public License"}, .Types = {"ZPL-2.1"}};
  const PyPILazyData& lazy = *project.LazyData();

  // Releases with no files are left out of the map.
  const auto map = lazy.DistributionsMapWithMeta(project, 4);
  ASSERT_EQ(map.size(), 1u);  // 1.0 has no files
  const PyPIDistributionRecord& wheel = map.at("2.0").at(1);
  EXPECT_EQ(wheel.GetName(), "zope-interface");
  EXPECT_EQ(wheel.GetVersion(), "2.0");
  EXPECT_EQ(wheel.GetRepoId(), 4u);
  EXPECT_EQ(wheel.GetSourceId(), 2u);
  EXPECT_EQ(wheel.GetRepoType(), store::repo::RepoType::kPython);
  // For the record's own version, the snapshot value outranks the catalogue's MIT.
  EXPECT_THAT(wheel.GetLicenses(), ElementsAre("Zope Public License"));
  EXPECT_THAT(wheel.GetLicenseTypes(), ElementsAre("ZPL-2.1"));
  EXPECT_EQ(wheel.GetPublicationDate(), day(2024, 2, 2) + std::chrono::hours(7) + std::chrono::milliseconds(500));
  EXPECT_EQ(lazy.Releases.at("2.0").at(1).Name, "");  // the catalogue's own records stay as they were

  // For another version the snapshot licence does not apply: the catalogue's licence does.
  PyPIDistributionRecord other = lazy.Releases.at("2.0").at(0);
  // For version 1.5 no snapshot value applies, so the catalogue's expression supplies the licence.
  other.AddPackageMetadata(lazy, project, "1.5", 4);
  EXPECT_THAT(other.GetLicenses(), ElementsAre("MIT"));

  // The predicate selects which records are kept, here only the yanked wheel. The result is a flat
  // list already enriched with repo id 4.
  const auto kept = lazy.FilteredDistributionsWithMeta(
      project, [](const PyPIDistributionRecord& record, std::string_view) { return record.Yanked; }, 4);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Filename, "z-2.0.whl");
  EXPECT_EQ(kept[0].RepoId, 4u);
}

// Both a null rule and a rule with id 0 leave BlockingRule empty.
TEST(PyPIDistributionRecord, BlockingRules) {
  PyPIDistributionRecord record;
  record.SetBlockingRule(nullptr);
  const ShortBlocklistRuleRecord zero(0, NullString{"ignored", true});
  record.SetBlockingRule(&zero);
  EXPECT_FALSE(record.BlockingRule.has_value());
  // An empty description is stored as invalid even though it was passed in as valid.
  const ShortBlocklistRuleRecord rule(3, NullString{"", true});
  record.SetBlockingRule(&rule);
  ASSERT_TRUE(record.BlockingRule.has_value());
  EXPECT_EQ(record.BlockingRule->Id, 3u);
  EXPECT_FALSE(record.BlockingRule->Description.Valid);  // valid only when not empty
  record.SetBlocked(false);
  // The JSON form carries blocked and the short rule, whose invalid description is written as
  // null.
  EXPECT_EQ(jsonenc::encode(record.ToJSON()), R"({"blocked":false,"blocking_rule":{"id":3,"description":null}})");
}

// A null summary reads as empty, and the licence expression feeds both Licenses() and
// LicenseString().
TEST(PyPIPackageJSONRecord, LazyData) {
  auto record = ParsePyPIPackageJSON(
      R"({"info":{"name":"Zope.Interface","summary":null,"license_expression":"ZPL-2.1","version":"2.0"},)"
      R"("releases":{"2.0":[{"filename":"z.whl"}]},"releases_order":["2.0"],"last_serial":8})");
  ASSERT_THAT(record, IsOk());
  const PyPILazyData lazy = record->GetLazyData();
  EXPECT_EQ(lazy.OriginalName, "Zope.Interface");
  EXPECT_EQ(lazy.Summary, "");
  EXPECT_EQ(lazy.LastSerial, 8u);
  EXPECT_THAT(lazy.ReleasesOrder, ElementsAre("2.0"));
  EXPECT_EQ(lazy.Releases.at("2.0").at(0).Filename, "z.whl");
  EXPECT_THAT(lazy.Licenses(), ElementsAre("ZPL-2.1"));
  EXPECT_EQ(lazy.LicenseString(), "ZPL-2.1");

  // Without "info" the releases are there and the metadata is empty.
  auto bare = ParsePyPIPackageJSON(R"({"releases":{"1.0":[]}})");
  ASSERT_THAT(bare, IsOk());
  const PyPILazyData empty = bare->GetLazyData();
  EXPECT_EQ(empty.OriginalName, "");
  EXPECT_EQ(empty.Releases.size(), 1u);
  // With no licence information at all, Licenses() gives UNKNOWN.
  EXPECT_THAT(empty.Licenses(), ElementsAre("UNKNOWN"));
}

}  // namespace
}  // namespace storetypes
