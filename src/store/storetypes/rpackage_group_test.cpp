/*
 * Checks the server-side R record code against worked inputs: the dependency text of a field set,
 * the order and content of grouped file entries, field-set loading, flat views, stored rows and
 * PackageRecord accessors. A file-like RPackageRecord helper builds grouped input, and log capture
 * checks which failures are reported and at what level.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "slog/testing/capture.hpp"
#include "store/storetypes/rpackage.hpp"

namespace storetypes {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Always valid, even for empty text, so file() gives empty but valid Depends and Path; the code
// under test reads only the String part.
NullString valid(std::string text) { return {.String = std::move(text), .Valid = true}; }

// One stored row of "pkg". An empty path marks a file without a path, which gets no R requirement
// from RDep.
RPackageRecord file(std::string version, bool archived, std::string depends = "", std::string path = "") {
  RPackageRecord record;
  record.Name = "pkg";
  record.Version = std::move(version);
  record.Archived = archived;
  record.Depends = valid(std::move(depends));
  record.Path = valid(std::move(path));
  return record;
}

// Renders each grouped file as "version" or "version@path", so the order reads as one list.
std::vector<std::string> versionsAndPaths(const RPackageRecord& grouped) {
  std::vector<std::string> out;
  for (const auto& f : grouped.Files) {
    out.push_back(f.Version + (f.Path.empty() ? "" : "@" + f.Path));
  }
  return out;
}

TEST(RawDeps, DependencyLinesInFieldOrder) {
  rsftypes::ShortDescription description;
  // An empty field set gives no lines at all.
  EXPECT_EQ(rawDeps(description), "");
  description.Depends = "R (>= 3.5)";
  description.LinkingTo = "Rcpp";
  EXPECT_EQ(rawDeps(description), "Depends: R (>= 3.5)\nLinkingTo: Rcpp\n");
  description.Depends.clear();
  description.Suggests = "a";
  // Clearing Depends drops its line; the rest keep the fixed field order, not the order they were
  // set in.
  EXPECT_EQ(rawDeps(description), "Suggests: a\nLinkingTo: Rcpp\n");
}

TEST(Group, OrdersFiles) {
  RPackageRecord owner;
  owner.Name = "pkg";
  owner.SourceId = 3;
  owner.JsonPath = "pkg_1.json";
  // Checks that Group does not copy the owner's version into the result.
  owner.Version = "ignored";

  EXPECT_EQ(owner.Group({}, true).Name, "");

  // Current files by R requirement, highest first, whatever the input order.
  const RPackageRecord current[] = {file("1.0", false, "R (>= 3.5)"), file("1.0", false, "R (>= 4.0)")};
  const RPackageRecord grouped = owner.Group(current, true);
  EXPECT_EQ(grouped.Name, "pkg");
  EXPECT_EQ(grouped.SourceId, 3u);
  EXPECT_EQ(grouped.JsonPath, "pkg_1.json");
  EXPECT_EQ(grouped.Version, "");
  ASSERT_EQ(grouped.Files.size(), 2u);
  EXPECT_EQ(grouped.Files[0].RVer.Raw, "4.0");
  EXPECT_EQ(grouped.Files[1].RVer.Raw, "3.5");

  // Archived versions by version in either direction, after the current file;
  // texts that do not parse sort lowest, and equal versions by path.
  const RPackageRecord mixed[] = {
      file("1.2", true),         file("bad version", true), file("1.0", true, "", "b.tgz"),
      file("2.0", false),        file("1.0", true, "", "a.tgz"), file("also bad", true),
  };
  // Ascending puts unparseable texts lowest, alphabetically, then 1.0 and 1.2. The two 1.0 files
  // keep the greatest path first.
  EXPECT_THAT(versionsAndPaths(owner.Group(mixed, true)),
              ElementsAre("2.0", "also bad", "bad version", "1.0@b.tgz", "1.0@a.tgz", "1.2"));
  // Descending reverses only the version order; the two 1.0 files still keep b.tgz before a.tgz.
  EXPECT_THAT(versionsAndPaths(owner.Group(mixed, false)),
              ElementsAre("2.0", "1.2", "1.0@b.tgz", "1.0@a.tgz", "bad version", "also bad"));
}

TEST(Group, FileEntries) {
  RPackageRecord single = file("1.0", false, "R (>= 3.5)");
  single.Id = 7;
  single.Sha256Sum = "ff";
  single.License = "MIT";
  // Exercises sign widening: -2 is expected back as the unsigned value of -2.
  single.TranDelete = {.Int32 = -2, .Valid = true};
  // The size is copied even though its NULL flag is set.
  single.Size = {.Int64 = 10, .Valid = false};
  // One record without a path keeps no R version.
  auto grouped = single.Group({&single, 1}, true);
  ASSERT_EQ(grouped.Files.size(), 1u);
  const auto& entry = grouped.Files[0];
  EXPECT_FALSE(entry.RVer.Set);
  EXPECT_EQ(entry.DbId, 7u);
  EXPECT_EQ(entry.Sha256SumOriginal, "ff");
  EXPECT_EQ(entry.TranDelete, static_cast<std::uint64_t>(-2));
  EXPECT_EQ(entry.DbInfo.Size, 10);
  // Only the non-empty fields appear in the marshalled field set.
  EXPECT_EQ(entry.FieldSetData, "Depends: R (>= 3.5)\nLicense: MIT\n");

  // A binary file takes its R requirement from the stored R entry.
  RPackageRecord binary = file("1.0", false, "methods, myR (>= 1.0)", "bin/pkg.tgz");
  binary.RDep = valid("R (>= 4.1)");
  grouped = binary.Group({&binary, 1}, true);
  EXPECT_EQ(grouped.Files[0].RVer.Raw, "4.1");
  EXPECT_EQ(grouped.Files[0].FieldSetData, "Depends: methods, myR (>= 1.0), R (>= 4.1)\n");
}

TEST(LoadFieldSet, FirstNonBlankFieldSet) {
  RPackageRecord record;
  record.Name = "pkg";
  // A record without files has no field set to load.
  EXPECT_THAT(record.LoadFieldSet(), IsErrorWith("no fieldset data found"));

  // A preset value must survive, because the field set read has no Depends.
  record.Depends = valid("kept");
  record.Files.resize(3);
  // A whitespace-only field set is skipped, so Files[1] is the one read.
  record.Files[0].FieldSetData = " \n";
  record.Files[1].FieldSetData = "Imports: a,\n  b\nLicense: MIT\nLinkingTo: Rcpp\n";
  // Never read, because an earlier file already has a field set.
  record.Files[2].FieldSetData = "Depends: later\n";
  ASSERT_OK(record.LoadFieldSet());
  EXPECT_EQ(record.License, "MIT");
  EXPECT_EQ(record.Depends.String, "kept");
  EXPECT_TRUE(record.Imports.Valid);
  // The continuation line is kept with its indentation reduced to one space.
  EXPECT_EQ(record.Imports.String, "a,\n b");
  EXPECT_FALSE(record.LinkingTo.Valid);

  // Once the first non-blank field set is bad, loading fails instead of falling back to Files[2].
  record.Files[1].FieldSetData = "Bad";
  EXPECT_THAT(record.LoadFieldSet(),
              IsErrorWith("error unmarshalling fieldset data for package pkg: Bad line: 'Bad' has no ':'\n"));
}

TEST(Flatten, OneViewPerFile) {
  RPackageRecord record;
  record.Name = "pkg";
  record.SourceId = 2;
  record.AvailableVersions = {"1.0"};
  record.Files.resize(3);
  record.Files[0].FieldSetData = "License: MIT + file LICENSE\nDepends: R (>= 3.5)\n";
  record.Files[0].TranCreate = 5;
  record.Files[0].TranArchive = 6;
  // File 0 has both dates, so its view must use the publication date (200).
  record.Files[0].DbInfo.Date = timetext::Time{std::chrono::sys_seconds{std::chrono::seconds(100)}};
  record.Files[0].DbInfo.DatePublication = timetext::Time{std::chrono::sys_seconds{std::chrono::seconds(200)}};
  record.Files[1].DbInfo.Date = timetext::Time{std::chrono::sys_seconds{std::chrono::seconds(100)}};
  // Undecodable: it must produce the single DEBUG line checked at the end, not an error.
  record.Files[2].FieldSetData = "Bad\n";

  slog::testing::CaptureLog log;
  const auto views = record.Flatten(9);
  ASSERT_EQ(views.size(), 3u);
  const auto& first = dynamic_cast<const FlattenedPackage&>(*views[0]);
  EXPECT_EQ(first.Type, "R");
  EXPECT_EQ(first.RepoId, 9u);
  EXPECT_EQ(first.SourceId, 2u);
  EXPECT_THAT(first.Licenses, ElementsAre("MIT + file LICENSE"));
  // The license text "MIT + file LICENSE" standardises to the single type "MIT".
  EXPECT_THAT(first.LicenseTypes, ElementsAre("MIT"));
  EXPECT_EQ(first.RawDeps, "Depends: R (>= 3.5)\n");
  ASSERT_TRUE(first.Transactions.has_value());
  EXPECT_EQ(first.Transactions->Archive, 6u);
  EXPECT_EQ(first.PublicationDate, timetext::Time{std::chrono::sys_seconds{std::chrono::seconds(200)}});
  EXPECT_THAT(first.AvailableVersions, ElementsAre("1.0"));

  const auto& second = dynamic_cast<const FlattenedPackage&>(*views[1]);
  EXPECT_TRUE(second.Licenses.empty());
  EXPECT_TRUE(second.LicenseTypes.empty());
  EXPECT_FALSE(second.Transactions.has_value());
  // Without a publication date, the package date (100) is used.
  EXPECT_EQ(second.PublicationDate, timetext::Time{std::chrono::sys_seconds{std::chrono::seconds(100)}});
  EXPECT_FALSE(second.IngestDate.has_value());

  // Exactly one log line, from Files[2]; the blank field set of Files[1] is never decoded.
  EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("DEBUG error unmarshalling fieldset data for package "
                                                 "package=pkg")));
}

TEST(FileToPackageRecord, RowFromFile) {
  RPackageRecord owner;
  owner.SourceId = 4;
  owner.BiocRepo = "bioc";
  rsftypes::CheckpointPackageSnippet file;
  file.Name = "pkg";
  file.Version = "1.0-2";
  file.Path = "bin/pkg.tgz";
  file.RDep = "R (>= 4.1)";
  file.TranCreate = 3;
  // The high 32 bits must be dropped, leaving 9.
  file.TranArchive = (std::uint64_t{1} << 32) + 9;
  file.Summary = "Title";
  file.FieldSetData = "Depends: methods\nImports:  b,a (>=1.0)\nLicense: MIT\n";
  file.DbInfo.Maintainer = "me";

  auto converted = owner.FileToPackageRecord(file, 0);
  ASSERT_OK(converted);
  PackageRecord row = *converted;
  EXPECT_EQ(row.SourceId, 4u);
  EXPECT_EQ(row.BiocRepo, "bioc");
  EXPECT_EQ(row.Version.Raw, "1.0-2");
  EXPECT_EQ(row.Depends.String, "methods, R (>= 4.1)");
  // Without the rewrite, the Imports text keeps its spacing apart from the whitespace after the
  // colon.
  EXPECT_EQ(row.Imports.String, "b,a (>=1.0)");
  EXPECT_EQ(row.License, "MIT");
  EXPECT_EQ(row.Title.String, "Title");
  EXPECT_EQ(row.Maintainer, "me");
  // TranDelete was never set, so it is zero and becomes NULL.
  EXPECT_FALSE(row.TranDelete.Valid);
  EXPECT_TRUE(row.TranArchive.Valid);
  EXPECT_EQ(row.TranArchive.Int32, 9);
  EXPECT_FALSE(row.Size.Valid);
  EXPECT_FALSE(row.Date.Valid);
  EXPECT_FALSE(row.Suggests.Valid);
  // The expected id joins name, version and path.
  EXPECT_EQ(row.GraphId(), "pkg_1.0-2bin/pkg.tgz");

  // The rewrite normalises the dependency fields before they are read.
  converted = owner.FileToPackageRecord(file, OptionRewriteDeps);
  ASSERT_OK(converted);
  EXPECT_EQ(converted->Imports.String, "b, a (>= 1.0)");

  file.FieldSetData = "Bad\n";
  EXPECT_THAT(owner.FileToPackageRecord(file, 0),
              IsErrorWith("error unmarshalling fieldset data for package pkg: Bad line: 'Bad\n' has no ':'\n"));
}

TEST(ToPackageRecords, RowPerFileOrOneArchivedRow) {
  RPackageRecord record;
  record.Name = "gone";
  record.SourceId = 2;
  // Default options without files: one archived row carrying the name.
  const auto rows = record.ToPackageRecords();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "gone");
  EXPECT_TRUE(rows[0].Archived);
  EXPECT_TRUE(record.ToPackageRecords({OptionOmitEmpty}).empty());

  record.Files.resize(2);
  record.Files[0].Name = "gone";
  record.Files[0].FieldSetData = "Bad\n";
  record.Files[1].Name = "gone";
  record.Files[1].DbId = 8;
  slog::testing::CaptureLog log;
  // OptionOmitEmpty has no effect once there are files; OptionRewriteDeps reaches each file's
  // conversion.
  const auto converted = record.ToPackageRecords({OptionOmitEmpty, OptionRewriteDeps});
  ASSERT_EQ(converted.size(), 2u);
  // The failed first file still occupies its slot as an empty row.
  EXPECT_EQ(converted[0].Name, "");
  EXPECT_EQ(converted[1].Id, 8u);
  // The rewrite logs the field set it cannot read, then the conversion fails.
  EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("DEBUG error unmarshaling fieldset"),
                                       HasSubstr("ERROR ToPackageRecords converting file to package record")));
}

TEST(PackageRecord, Accessors) {
  PackageRecord row;
  row.Id = 42;
  // With only an id set, the graph id is the id alone.
  EXPECT_EQ(row.GraphId(), "42");
  row.Name = " a ";
  row.Version.Raw = "1.0";
  row.Checksum = "ff";
  row.Path = {.String = "ignored", .Valid = false};
  // The untrimmed name and an empty path, taken from the invalid Path, appear as they are.
  EXPECT_EQ(row.UniqueId(), "a+1.0+ff+");
  // An empty license is reported as "UNKNOWN"; a "|" list is split into its parts.
  EXPECT_THAT(row.GetLicenses(), ElementsAre("UNKNOWN"));
  row.License = "GPL-2 | MIT";
  EXPECT_THAT(row.GetLicenses(), ElementsAre("GPL-2", "MIT"));

  const timetext::Time packaged{std::chrono::sys_seconds{std::chrono::seconds(1)}};
  const timetext::Time ingested{std::chrono::sys_seconds{std::chrono::seconds(2)}};
  row.Date = {.Time = packaged, .Valid = true};
  row.Occurred = {.Time = ingested, .Valid = true};
  EXPECT_EQ(row.GetPublicationDate(false), packaged);
  // With `true`, the row gives its ingest time. The version record below has no ingest time and
  // gives the package date.
  EXPECT_EQ(row.GetPublicationDate(true), ingested);
  PackageVersionRecord version;
  version.Date = row.Date;
  EXPECT_EQ(version.GetPublicationDate(true), packaged);
  version.Version.Raw = "1.2-3";
  EXPECT_EQ(version.GetFilterVersion(), "1.2.3");

  row.SetBlockingRule(nullptr);
  EXPECT_FALSE(row.BlockingRule.has_value());
  // A rule with a valid but empty description must end up with a NULL description in the row.
  const ShortBlocklistRuleRecord rule(5, {.String = "", .Valid = true});
  row.SetBlockingRule(&rule);
  ASSERT_TRUE(row.BlockingRule.has_value());
  EXPECT_EQ(row.BlockingRule->Id, 5u);
  EXPECT_FALSE(row.BlockingRule->Description.Valid);
  version.SetBlockingRule(&rule);
  EXPECT_THAT(jsonenc::encode(version.ToJSON()),
              HasSubstr(R"("blocked":false,"blocking_rule":{"id":5,"description":null})"));
  // A version record without a rule encodes the rule as null.
  EXPECT_THAT(jsonenc::encode(PackageVersionRecord{}.ToJSON()), HasSubstr(R"("blocking_rule":null)"));

  // Trim strips the name's spaces. "a" then sorts before "B" because the order ignores case first.
  row.Trim();
  EXPECT_EQ(row.Name, "a");
  PackageRecord later;
  later.Name = "B";
  EXPECT_TRUE(row.Less(later));
  const std::string json = jsonenc::encode(row.ToJSON());
  EXPECT_THAT(json, HasSubstr(R"("id":42,"source_id":0,"repository":null,"checksum":"ff","name":"a","version":null)"));
  // The archived flag is left out of the row's JSON.
  EXPECT_THAT(json, ::testing::Not(HasSubstr("is_archived")));
}

}  // namespace
}  // namespace storetypes
