/*
 * Pins the text forms of snapshots and the dependency-kind tables. It covers name parsing with its
 * edge cases, the printing of dated and undated values, and the requirement-type bits. It also
 * checks that forwardDeps swaps in an R requirement without touching the stored lists.
 */
#include "graph/model.hpp"
#include "graph/snapshot.hpp"

#include <gtest/gtest.h>

#include "graph/requirement_type.hpp"

namespace graph {
namespace {

TEST(ToSnapshot, Names) {
  // "4294967295" is the largest uint32, which is kLatestSnapshot; one more overflows from_chars
  // and gives 0. A leading sign or space leaves unread characters or none at all, which also gives
  // 0.
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"latest", 4294967295u},
      {"Latest", 0},
      {"2024-01-15", 20240115},
      {"20240115", 20240115},
      {"2024-1-15", 0},
      {"", 0},
      {"12345678901", 0},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"+20240115", 0},
      {"-1", 0},
      {"2024-01-1x", 0},
      {" 20240115", 0},
      {"--20240115", 20240115},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(ToSnapshot(name).value(), want) << name;
  }
}

TEST(Snapshot, TextForms) {
  // Values that are no real date, such as month 13 or February 30, print as their eight digits. So
  // does 10101, because it parses to the zero time, while 10102 is a real date and prints with
  // dashes.
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {20240115, "2024-01-15"},    {20241315, "20241315"}, {0, "00000000"},
      {4294967295u, "4294967295"}, {10101, "00010101"},    {20240230, "20240230"},
      {16000229, "1600-02-29"},    {10102, "0001-01-02"},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(Snapshot(value).String(), want) << value;
  }
  EXPECT_EQ(Snapshot(5).RawString(), "00000005");
  EXPECT_EQ(*Snapshot(20240115).ToDate(),
            timetext::Time(std::chrono::sys_days(std::chrono::year(2024) / 1 / 15)));
  EXPECT_FALSE(Snapshot(20241301).ToDate().has_value());
  EXPECT_LT(Snapshot(20240115), kLatestSnapshot);
}

// The expectations fix that 0x100 and 0xB0 read as forward, 0x200 as reverse and 0 as none, while
// 0x400 reads as none of the three.
TEST(RequirementType, Bits) {
  EXPECT_FALSE((RequirementType{0x400}.Forward() || RequirementType{0x400}.Reverse() ||
                RequirementType{0x400}.None()));
  EXPECT_TRUE(RequirementType{0x200}.Reverse());
  EXPECT_FALSE(RequirementType{0x200}.Forward());
  EXPECT_TRUE(RequirementType{0x100}.Forward());
  EXPECT_FALSE(RequirementType{0x100}.Reverse());
  EXPECT_TRUE(RequirementType{0}.None());
  EXPECT_TRUE(RequirementType{0xB0}.Forward());
  for (const depKind& kind : depKinds) {
    EXPECT_TRUE(RequirementType{kind.forward}.Forward());
    EXPECT_TRUE(RequirementType{kind.reverse}.Reverse());
  }
  EXPECT_EQ(depKinds[0].field, DependencyField::kImports);
  EXPECT_EQ(depKinds[2].field, DependencyField::kDepends);
  EXPECT_EQ(depKinds[4].reverse, 0x200);
}

TEST(DepKinds, ListsAndReasons) {
  const std::vector<RDependency> depends = {{"R", ">=", "3.0"}, {"utils", "", ""}};
  const std::vector<RDependency> imports = {{"a", "", ""}};
  PackageMeta meta;
  meta.Depends = depends;
  meta.Imports = imports;
  std::vector<RDependency> scratch;
  // Without a requirement of its own a file's lists are seen as stored.
  for (const depKind& kind : depKinds) {
    EXPECT_EQ(kind.forwardDeps(meta, scratch).data(), kind.deps(meta).data());
  }
  const auto requirement = description::UnmarshalPackage("R (>= 4.1)").value();
  // With a requirement set, Imports still shares its stored list. Depends comes back as a copy in
  // scratch with R's version replaced, and the original list keeps "3.0".
  meta.RDepVersion = &requirement;
  EXPECT_EQ(depKinds[0].forwardDeps(meta, scratch).data(), imports.data());
  const auto seen = depKinds[2].forwardDeps(meta, scratch);
  EXPECT_EQ(std::vector<RDependency>(seen.begin(), seen.end()),
            (std::vector<RDependency>{{"R", ">=", "4.1"}, {"utils", "", ""}}));
  EXPECT_EQ(depends[0].Version, "3.0");

  DepsReason reasons;
  depKinds[3].reason(reasons).Include = true;
  EXPECT_TRUE(reasons.LinkingTo.Include);
  EXPECT_FALSE(depKinds[4].reason(std::as_const(reasons)).Include);
}

}  // namespace
}  // namespace graph
