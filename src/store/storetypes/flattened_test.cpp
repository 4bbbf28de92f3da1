/*
 * Checks how FlattenedPackage picks its graph id, display name, repository kind and publication
 * date, and pins the exact JSON text ToJSON produces, including member order and which fields stay
 * out of it.
 */
#include "store/storetypes/flattened.hpp"

#include <gtest/gtest.h>

namespace storetypes {
namespace {

using namespace std::chrono_literals;

TEST(FlattenedPackage, GraphId) {
  FlattenedPackage package;
  package.Name = "abc";
  package.Version = "1.0";
  EXPECT_EQ(package.GraphId(), "abc_1.0");
  package.Path = "/x";
  EXPECT_EQ(package.GraphId(), "abc_1.0/x");
  package.Id = 42;
  // A nonzero Id takes over entirely, ignoring name, version and path.
  EXPECT_EQ(package.GraphId(), "42");
}

TEST(FlattenedPackage, NamesAndRepoType) {
  FlattenedPackage package;
  package.Name = "zope-interface";
  EXPECT_EQ(package.GetName(), "zope-interface");
  package.ProjectName = "zope.interface";
  EXPECT_EQ(package.GetName(), "zope.interface");
  // GetCName stays the stored name, while GetName prefers the project's spelling once it is set.
  EXPECT_EQ(package.GetCName(), "zope-interface");

  const std::pair<std::string_view, store::repo::RepoType> types[] = {
      {"Python", store::repo::RepoType::kPython},
      {"R", store::repo::RepoType::kR},
      {"", store::repo::RepoType::kInvalid},
      {"Cobol", store::repo::RepoType::kInvalid},
  };
  for (const auto& [type, want] : types) {
    package.Type = type;
    EXPECT_EQ(package.GetRepoType(), want) << type;
  }
}

TEST(FlattenedPackage, PublicationDate) {
  const timetext::Time published(std::chrono::sys_days(std::chrono::year(2024) / 3 / 1));
  const timetext::Time ingested = published + 24h;
  FlattenedPackage only_published;
  only_published.PublicationDate = published;
  EXPECT_EQ(only_published.GetPublicationDate(true), published);
  EXPECT_EQ(only_published.GetPublicationDate(false), published);
  FlattenedPackage only_ingested;
  only_ingested.IngestDate = ingested;
  // Without the preference the ingest date is never used, even when it is the only date.
  EXPECT_EQ(only_ingested.GetPublicationDate(false), std::nullopt);
  EXPECT_EQ(only_ingested.GetPublicationDate(true), ingested);
  FlattenedPackage both = only_published;
  both.IngestDate = ingested;
  // With both dates present, the preference picks the ingest date, a day after publication.
  EXPECT_EQ(both.GetPublicationDate(true), ingested);
}

// A minimal Dependency that writes only its name, so the dependencies member can be matched as
// exact text.
struct NamedDependency final : Dependency {
  std::string name;
  explicit NamedDependency(std::string n) : name(std::move(n)) {}
  std::string GetName() const override { return name; }
  jsonenc::Value ToJSON() const override { return {{"name", name}}; }
};

TEST(FlattenedPackage, JSON) {
  FlattenedPackage bare;
  bare.Name = "abc";
  // A bare package still writes name, type, source_id and blocked, with empty type text and a zero
  // source id.
  EXPECT_EQ(jsonenc::encode(bare.ToJSON()), R"({"name":"abc","type":"","source_id":0,"blocked":false})");

  FlattenedPackage full;
  full.Id = 9;
  full.Name = "abc";
  full.Path = "src/abc_1.0.tar.gz";
  full.ProjectName = "ABC";
  full.Version = "1.0";
  full.Type = "R";
  full.SourceType = "CRAN";  // not in JSON
  full.SetMetadata({{"k", "v"}});
  work::Vuln vuln;
  vuln.ID = "V-1";
  full.SetVulns({vuln});
  full.SourceId = 3;
  full.RepoId = 4;
  full.SetDownloads(Download{.ExactMatches = 5, .PackageMatches = 6});
  full.SetLicenses({"MIT"});
  full.SetLicenseTypes({"MIT"});
  // Imports is given before Depends to show that the output is sorted by kind, not by insertion
  // order.
  full.SetDependencies({{"Imports", {std::make_shared<NamedDependency>("b")}},
                        {"Depends", {std::make_shared<NamedDependency>("a")}}});
  full.SetSysReqs("libxml2");
  full.SetBlocked(true);
  full.SetBlockingRule(std::make_shared<ShortBlocklistRuleRecord>(2, NullString{"bad", true}));
  full.SetSnapshots(rsftypes::SnapshotAvailability{"20240101", "20240301", ""});
  full.SetTransactions(Transactions{.Create = 7, .Archive = 8});
  // The second distribution is not yanked and has no reason, so its JSON keeps only the file.
  full.SetDistributions({{true, "broken", "abc.whl"}, {false, "", "abc.tar.gz"}});
  full.AvailableVersions = {"1.0", "0.9"};
  full.JsonPath = "p.json";  // not in JSON
  full.RawDeps = "a, b";     // not in JSON
  // The expected text follows member order; the default vuln's zero timestamps encode as year 1,
  // and the empty less-than snapshot is absent.
  EXPECT_EQ(jsonenc::encode(full.ToJSON()),
            R"({"id":9,"name":"abc","path":"src/abc_1.0.tar.gz","project_name":"ABC","version":"1.0","type":"R",)"
            R"("metadata":[{"key":"k","value":"v"}],"vulns":[{"id":"V-1","versions":{},"ranges":[],)"
            R"("modified":"0001-01-01T00:00:00Z","published":"0001-01-01T00:00:00Z"}],"source_id":3,"repo_id":4,)"
            R"("downloads":{"exact_matches":5,"package_matches":6},"licenses":["MIT"],"license_types":["MIT"],)"
            R"("dependencies":{"Depends":[{"name":"a"}],"Imports":[{"name":"b"}]},)"
            R"("system_requirements":"libxml2","blocked":true,"blocking_rule":{"id":2,"description":"bad"},)"
            R"("snapshots":{"starting_snapshot":"20240101","latest_snapshot":"20240301"},)"
            R"("transactions":{"create":7,"archive":8},)"
            R"("distributions":[{"yanked":true,"yanked_reason":"broken","file":"abc.whl"},{"file":"abc.tar.gz"}],)"
            R"("available_versions":["1.0","0.9"]})");

  // Clearing the rule with null removes blocking_rule, while blocked stays true.
  full.SetBlockingRule(nullptr);
  EXPECT_FALSE(full.ToJSON().contains("blocking_rule"));
}

}  // namespace
}  // namespace storetypes
