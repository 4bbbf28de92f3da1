/*
 * Checks the RPackageRecord basics declared in its header: ordering by lower-cased then exact
 * name, equality by exact name and source, the trivial accessors, filter versions, and the JSON
 * form. The JSON checks cover exact output, a round trip, case-insensitive member names, and a
 * failing read.
 */
#include "store/storetypes/rpackage.hpp"

#include <gtest/gtest.h>

namespace storetypes {
namespace {

RPackageRecord named(std::string name, std::uint64_t source = 0) {
  RPackageRecord record;
  record.Name = std::move(name);
  record.SourceId = source;
  return record;
}

TEST(RPackageRecord, Order) {
  EXPECT_TRUE(named("abc").Less(named("Abd")));
  EXPECT_FALSE(named("Abd").Less(named("abc")));
  EXPECT_TRUE(named("ABC").Less(named("abc")));
  EXPECT_FALSE(named("abc").Less(named("ABC")));
  EXPECT_FALSE(named("abc").Less(named("abc")));
  // Lower-casing decides first, so "Äx" comes before "äy" despite the first byte.
  EXPECT_TRUE(named("\xc3\x84x").Less(named("\xc3\xa4y")));  // Äx before äy: lower-cased first
}

TEST(RPackageRecord, Equal) {
  const RPackageRecord record = named("ABC", 1);
  EXPECT_TRUE(record.Equal(&record));
  const RPackageRecord other_source = named("ABC", 2);
  EXPECT_FALSE(record.Equal(&other_source));
  const RPackageRecord lower = named("abc", 1);
  EXPECT_FALSE(record.Equal(&lower));
  // Comparing with no record is false rather than an error.
  EXPECT_FALSE(record.Equal(nullptr));
}

TEST(RPackageRecord, Accessors) {
  RPackageRecord record = named("pkg", 7);
  record.Id = 3;
  record.Archived = true;
  EXPECT_EQ(record.Key(), "pkg");
  EXPECT_EQ(record.GetCName(), "pkg");
  EXPECT_EQ(record.GetId(), 3u);
  EXPECT_EQ(record.GetSourceId(), 7u);
  EXPECT_TRUE(record.IsArchived());
  EXPECT_TRUE(record.NeedsGrouping());
}

TEST(ArchivedPkgFile, FilterVersion) {
  EXPECT_EQ(ArchivedPkgFile{.Version = "1.2-3"}.GetFilterVersion(), "1.2.3");
}

TEST(RPackageRecord, JSON) {
  RPackageRecord record = named("pkg", 9);
  record.JsonPath = "pkg_20240115.json";
  record.Depends = NullString{.String = "R (>= 4.0)", .Valid = true};
  record.License = "MIT";
  record.Deleted = true;  // never written
  record.TranDelete = NullInt32{.Int32 = 5, .Valid = true};
  const std::string_view want =
      R"json({"name":"pkg","json_path":"pkg_20240115.json","files":null,"Id":0,"SourceId":9,"Version":"",)json"
      R"json("Summary":null,"Sha256Sum":"","RDep":null,"Path":null,"depends":"R (\u003e= 4.0)","imports":null,)json"
      R"json("suggests":null,"linking_to":null,"enhances":null,"needs_compilation":null,"license":"MIT",)json"
      R"json("os_type":null,"tran_create":0,"tran_delete":5,"tran_archive":null})json";
  EXPECT_EQ(jsonenc::encode(record.ToJSON()), want);

  RPackageRecord read;
  ASSERT_TRUE(read.UnmarshalJSON(nlohmann::json::parse(jsonenc::encode(record.ToJSON()))).has_value());
  EXPECT_EQ(read.Name, "pkg");
  EXPECT_EQ(read.SourceId, 9u);
  EXPECT_EQ(read.Depends.String, "R (>= 4.0)");
  EXPECT_TRUE(read.Depends.Valid);
  EXPECT_FALSE(read.Imports.Valid);
  EXPECT_EQ(read.TranDelete.Int32, 5);
  // Deleted is not in the JSON, so the round trip leaves it false.
  EXPECT_FALSE(read.Deleted);

  RPackageRecord cased;
  // Member names match regardless of case, and the unknown member is ignored.
  ASSERT_TRUE(cased
                  .UnmarshalJSON(nlohmann::json::parse(
                      R"({"NAME":"x","Bioc_Repo":"bioc","archived":true,"unknown":1,
                           "files":[{"v":"1.0","name":"x"}]})"))
                  .has_value());
  EXPECT_EQ(cased.Name, "x");
  EXPECT_EQ(cased.BiocRepo, "bioc");
  EXPECT_TRUE(cased.Archived);
  ASSERT_EQ(cased.Files.size(), 1u);
  EXPECT_EQ(cased.Files[0].Version, "1.0");

  RPackageRecord bad = named("keep");
  // A wrongly typed member fails the read, and the name stays "keep" although "name" came first.
  EXPECT_FALSE(bad.UnmarshalJSON(nlohmann::json::parse(R"({"name":"y","depends":5})")).has_value());
  EXPECT_EQ(bad.Name, "keep");
}

}  // namespace
}  // namespace storetypes
