// The repository server's questions over small files: archived packages,
// listing extras, lookups by path and name, versions matching a constraint,
// snapshot changes, transaction pins and curated sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "core/testing/matchers.hpp"
#include "graph/control.hpp"
#include "testsupport/rfixture/rfixture.hpp"
#include "slog/testing/capture.hpp"

namespace rsfgraph {
namespace {

using core::testing::IsErrorWith;
using graph::Snapshot;
using graph::SourceSnapshot;
using testing::At;
using ::testing::ElementsAre;
using testing::File;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Package;
using testing::R;
using testing::Removed;
using testing::S;
using ::testing::UnorderedElementsAre;

// The source graph of a CRAN file made of the records, as source `id`.
std::shared_ptr<const graph::SourceGraph> LoadSource(
    std::uint64_t id, const std::vector<rsftypes::FullPackageRecord>& records) {
  // The temporary file exists only for this call; the header promises that LoadRSFSource closes
  // the reader and that the returned graph keeps no view of it, so the file can go when the
  // function returns.
  const testing::TempFile file(records);
  auto reader = newCRANSnapshotReader(file.path());
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
  // function that returns a pointer.
  EXPECT_TRUE(reader.has_value());
  // A single worker keeps node numbering in stream order, so node ids such as the first node of a
  // package's tree are the same on every run.
  auto source = LoadRSFSource(id, **reader, 1);
  EXPECT_TRUE(source.has_value()) << source.error().message();
  // A failed load records its message and yields nullptr, so callers see the failure at their next
  // check.
  return source.value_or(nullptr);
}

// A repository graph over the given sources with no resolve-only set; the tests below reach each
// source through it by id or by the pointer they pass in.
std::shared_ptr<graph::RepoGraphR> Join(std::vector<std::shared_ptr<const graph::SourceGraph>> sources) {
  return graph::NewRepoGraphRWithResolveOnly(nullptr, std::move(sources), 1);
}

// A package that lived, was archived and came back, and packages that only
// ever had archived files or were deleted.
std::vector<rsftypes::FullPackageRecord> ArchiveRecords() {
  // Each At holds a snapshot date, the current files and, third, the archived version strings:
  // "arch" has a current 1.0 in January and is archived-only after it, "stub" never had a current
  // file, "del" is removed before becoming archived-only, and "live" has a current 1.0 with 0.9
  // and 0.8 archived.
  return {
      Package("arch",
              {At("20240101", {File("1.0")}), At("20240201", {}, {"1.0"}), At("20240301", {}, {"1.0"})}),
      Package("stub", {At("20240101", {}, {"0.1"})}),
      Package("del", {At("20240101", {File("1.0")}), Removed("20240201"), At("20240301", {}, {"1.0"})}),
      Package("live", {At("20240101", {File("1.0")}, {"0.9", "0.8"})}),
  };
}

TEST(Archived, PackageIncludingArchived) {
  auto repo = Join({LoadSource(1, ArchiveRecords())});
  // The third member, 7, is the id the answers report as SourceId, while BaseSourceId stays the
  // graph's own id 1.
  const SourceSnapshot pins[] = {{repo->Sources().at(1), S("20240315"), 7}};
  const graph::SourceGraph& source = *repo->Sources().at(1);

  // At a pin of 20240315, "arch" is answered from its latest entry, 20240301, which only archives
  // 1.0; the meta is that version and the id is the first node of its tree.
  auto found = repo->PackageIncludingArchived("arch", pins);
  ASSERT_OK(found);
  EXPECT_TRUE(found->Found && found->Archived && !found->Stub);
  EXPECT_EQ(found->PackageId, source.Tree("arch")->front().Id);
  ASSERT_TRUE(found->Meta.has_value());
  EXPECT_EQ(found->Meta->Version, "1.0");
  EXPECT_EQ(found->Snapshot, S("20240301"));
  EXPECT_EQ(found->SourceId, 7u);
  EXPECT_EQ(found->BaseSourceId, 1u);

  // "stub" is found and archived but marked Stub; with no file behind it there is no node (id 0)
  // and no meta.
  found = repo->PackageIncludingArchived("stub", pins);
  ASSERT_OK(found);
  EXPECT_TRUE(found->Found && found->Archived && found->Stub);
  EXPECT_EQ(found->PackageId, 0u);
  EXPECT_FALSE(found->Meta.has_value());

  // A deletion before the archived-only entry: nothing at this pin.
  found = repo->PackageIncludingArchived("del", pins);
  ASSERT_OK(found);
  EXPECT_FALSE(found->Found);

  // "live" has a current file, so it is found without the archived flag; its file set carries no
  // system requirements, leaving SysReqs empty.
  found = repo->PackageIncludingArchived("live", pins);
  ASSERT_OK(found);
  EXPECT_TRUE(found->Found && !found->Archived);
  EXPECT_EQ(found->Extra.SysReqs, "");
}

// The first pin reports id 7 and the second, with 0, reports its source's own id 2. "del" has
// nothing at the first pin, so only the second source's 3.0 appears for it.
TEST(Archived, VisitIncludingArchivedReportsEachNameOnce) {
  auto first = LoadSource(1, ArchiveRecords());
  auto second = LoadSource(2, {Package("del", {At("20240101", {File("3.0")})}),
                               Package("other", {At("20240101", {File("1.0")})})});
  auto repo = Join({first, second});
  const SourceSnapshot pins[] = {{first, S("20240315"), 7}, {second, graph::kLatestSnapshot, 0}};
  std::vector<std::string> seen;
  ASSERT_OK(repo->VisitPackagesIncludingArchived(
      {}, pins,
      [&](std::uint64_t id, graph::PackageId, const graph::PackageMeta& meta, bool archived,
          const graph::ListingExtra&) -> core::Status {
        // "stub" has an empty version, hence the double space in its expected line.
        seen.push_back(
            fmt::format("{} {} {} {}", id, meta.Name, meta.Version, archived ? "archived" : "current"));
        return {};
      }));
  // Unordered: the test fixes which names are reported and by which pin, not the walk order.
  EXPECT_THAT(seen, UnorderedElementsAre("7 arch 1.0 archived", "7 stub  archived", "7 live 1.0 current",
                                         "2 del 3.0 current", "2 other 1.0 current"));

  // A visitor error ends the walk at once.
  int calls = 0;
  // A generic lambda, so it accepts whatever arguments the visitor is called with.
  EXPECT_THAT(repo->VisitPackagesIncludingArchived({}, pins,
                                                   [&](auto...) -> core::Status {
                                                     ++calls;
                                                     return core::fail("stop");
                                                   }),
              IsErrorWith("stop"));
  // Exactly one call shows that no further package is visited after the first error.
  EXPECT_EQ(calls, 1);
}

TEST(Archived, FilesOfTheOwningPin) {
  auto first = LoadSource(1, {Package("x", {At("20240101", {File("2.0")})})});
  auto second = LoadSource(2, ArchiveRecords());
  auto repo = Join({first, second});
  // "x" lives only in the first source and the archive records only in the second, whose pin
  // reports id 9.
  const SourceSnapshot pins[] = {{first, graph::kLatestSnapshot, 0}, {second, graph::kLatestSnapshot, 9}};

  // "live" is not in the first source, so the second pin owns it; nullptr means no predicate, and
  // both archived versions come back with the entry's date 20240101.
  auto live = repo->ArchivedVersionsForPackage(pins, "live", nullptr);
  ASSERT_OK(live);
  EXPECT_EQ(live->first.size(), 2u);
  EXPECT_EQ(live->second, S("20240101"));
  auto db = repo->DBArchivedVersionsForPackage(pins, "live");
  ASSERT_OK(db);
  ASSERT_EQ(db->size(), 2u);
  // The first row is version 0.9; the numbers after it come from the fixture's file, and the final
  // 9 is the owning pin's reported id.
  EXPECT_EQ((*db)[0], (graph::DBArchivedVersion{"0.9", 100, 1700000000, "", 0, 0, 9}));

  // A predicate that rejects the owner's node moves on; none left: nothing.
  const graph::MetaPredicate none = [](const graph::PackageMeta&) { return false; };
  EXPECT_THAT(repo->ArchivedVersionsForPackage(pins, "live", &none)->first, IsEmpty());

  // Only "live" is allowed, and only at ">= 0.9", which keeps 0.9 and drops 0.8 from the curated
  // answer.
  auto curated = std::make_shared<graph::CuratedResolution>();
  curated->Allowed["live"].Req.Specs = ">= 0.9";
  const SourceSnapshot curated_pins[] = {{second, graph::kLatestSnapshot, 9, curated}};
  auto served = repo->CuratedArchivedFilesForPackage(curated_pins, "live", nullptr);
  ASSERT_OK(served);
  ASSERT_EQ(served->first.size(), 1u);
  EXPECT_EQ(served->first[0].Version, "0.9");
  // At the curated pin the database listing of archived versions is empty even though the curated
  // file list is not.
  EXPECT_THAT(*repo->DBArchivedVersionsForPackage(curated_pins, "live"), IsEmpty());
  auto all = repo->ArchivedFilesForSnapshot(curated_pins, nullptr);
  ASSERT_OK(all);
  EXPECT_EQ(all->size(), 1u);  // only "live" is allowed
  // The resolution is shared through the pointer, so setting NoArchived changes what the same
  // curated_pins answer from here on.
  curated->NoArchived = true;
  EXPECT_THAT(repo->ArchivedVersionsForPackage(curated_pins, "live", nullptr)->first, IsEmpty());

  // Without curation, the four names of ArchiveRecords each have archived versions at their latest
  // entry; "x" has none.
  auto everything = repo->ArchivedFilesForSnapshot(pins, nullptr);
  ASSERT_OK(everything);
  EXPECT_THAT(*everything, ::testing::SizeIs(4));  // every name whose archive holds files at the pin
}

TEST(Lookups, PathsAndBaseNames) {
  // Three builds of pkg 2.0: path "a" needs R >= 3.0, and path "b" appears twice, first needing R
  // >= 5.0 and then with no R constraint.
  auto repo = Join({LoadSource(
      1, {
             Package("pkg", {At("20240101", {File("2.0", "", "R (>= 3.0)", "a"),
                                             File("2.0", "", "R (>= 5.0)", "b"), File("2.0", "", "", "b")})}),
             Package("Abc", {At("20240101", {File("1.0")})}),
             Package("abc", {At("20240101", {File("1.0")})}),
         })});
  const SourceSnapshot pins[] = {{repo->Sources().at(1), graph::kLatestSnapshot}};
  // R 4.0 meets the ">= 3.0" of path "a", so that build is returned.
  auto found = repo->PackageWithMetaForPath(R("4.0"), "pkg", "a", pins);
  ASSERT_OK(found);
  EXPECT_EQ(found->second.Path, "a");
  // The first build with the path fails the R version: no later build is tried.
  EXPECT_THAT(repo->PackageWithMetaForPath(R("4.0"), "pkg", "b", pins),
              IsErrorWith("unrecognized package id; cannot compute dependencies"));
  // No build has path "c", which gives the UnrecognizedPackage error itself.
  EXPECT_THAT(repo->PackageWithMetaForPath(R("4.0"), "pkg", "c", pins),
              core::testing::IsError(graph::UnrecognizedPackage()));

  // A matcher that accepts both spellings, so the test shows which of two matching names
  // ResolveBaseName returns.
  struct Insensitive final : rsftypes::NameMatcher {
    bool Match(std::string_view name) const override { return name == "abc" || name == "Abc"; }
    std::string String() const override { return ""; }
  };
  // Both names match; the answer is "Abc", which comes first both in the records and in byte
  // order.
  EXPECT_EQ(repo->ResolveBaseName(Insensitive{}, pins), "Abc");
  // A CRAN file carries no Bioconductor version, so the listing extra leaves it empty.
  auto extra = repo->ListingExtraForPackage({}, "pkg", pins);
  ASSERT_OK(extra);
  EXPECT_EQ(extra->BiocVersion, "");
}

TEST(Matching, VersionsMatchingAConstraint) {
  auto first =
      LoadSource(1, {Package("pkg", {At("20240101", {File("1.0", "Imports: x")}),
                                     At("20240201", {File("2.0", "", "", "a"), File("2.0", "", "", "b")}),
                                     At("20240301", {File("3.0")})}),
                     Package("late", {At("20240301", {File("1.0")})})});
  auto second = LoadSource(2, {Package("late", {At("20240101", {File("0.5")})})});
  auto repo = Join({first, second});
  // Both pins are at 20240215, after pkg's February entry and before its March 3.0 and "late"'s
  // March entry in the first source.
  const SourceSnapshot pins[] = {{first, S("20240215")}, {second, S("20240215")}};

  const auto versions = [&](std::string_view name, std::string_view constraint) {
    std::vector<std::string> out;
    // The answer can be an error, an empty answer for an unknown name, or a record with a JSON
    // path and its files.
    auto record = repo->PackageVersionsMatchingConstraint(pins, name, constraint);
    EXPECT_TRUE(record.has_value());
    // An error or empty answer gives an empty list; otherwise the JSON path comes first, then one
    // "version@path" per file.
    if (!record || !*record) return out;
    out.push_back((*record)->JsonPath);
    for (const auto& file : (*record)->Files) out.push_back(file.Version + "@" + file.Path);
    return out;
  };
  // The record is named after the entry in force at the pin, 20240201; its files list both 2.0
  // builds and then the older 1.0, while 3.0 is past the pin.
  EXPECT_THAT(versions("pkg", ""),
              ElementsAre("pkg_20240201.json", "2.0@a", "2.0@b", "1.0@src/contrib/1.0.tar.gz"));
  // The constraint filters the files only; the JSON path still names the February entry.
  EXPECT_THAT(versions("pkg", "< 2.0"), ElementsAre("pkg_20240201.json", "1.0@src/contrib/1.0.tar.gz"));
  // A name whose first entry is after the first pin is answered by the second.
  EXPECT_THAT(versions("late", ""), ElementsAre("late_20240101.json", "0.5@src/contrib/0.5.tar.gz"));
  // An unknown name is not an error: the answer is present but empty.
  EXPECT_THAT(versions("none", ""), IsEmpty());

  slog::testing::CaptureLog log;
  // An unparsable constraint still returns the record's JSON path, with no files, and logs one
  // line.
  EXPECT_THAT(versions("pkg", ">= ((("), ElementsAre("pkg_20240201.json"));
  EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("graph PackageVersionsMatchingConstraint error parsing")));

  // The pins have no reported id, so SourceId is the source's own id 1.
  auto record = repo->PackageVersionsMatchingConstraint(pins, "pkg", "== 1.0");
  ASSERT_OK(record);
  ASSERT_EQ((*record)->Files.size(), 1u);
  // The field set holds the file's own "Imports: x" followed by the License line that File puts in
  // by default.
  EXPECT_EQ((*record)->Files[0].FieldSetData, "Imports: x\nLicense: MIT + file LICENSE\n");
  EXPECT_EQ((*record)->SourceId, 1u);
}

TEST(Transactions, ChangesAtASnapshot) {
  // At 20240201: "upd" gets 2.0, "Gone" is removed, "new" appears with two builds, "old" does not
  // change and "arch" becomes archived-only.
  auto repo = Join({LoadSource(
      1, {
             Package("upd", {At("20240101", {File("1.0")}), At("20240201", {File("2.0")})}),
             Package("Gone", {At("20240101", {File("1.0")}), Removed("20240201")}),
             Package("new", {At("20240201", {File("1.0", "", "", "a"), File("1.0", "", "", "b")})}),
             Package("old", {At("20240101", {File("1.0")})}),
             Package("arch", {At("20240101", {File("1.0")}), At("20240201", {}, {"1.0"})}),
         })});
  std::vector<std::string> changes;
  auto listed = repo->SnapshotTransactionPackages(1, S("20240201"));
  ASSERT_OK(listed);
  for (const auto& change : *listed)
    changes.push_back(change.Name + " " + change.Version + " " + change.Action);
  // Each build gets its own line, so "new" appears twice; "upd" lists its new version as an add
  // and its old one as an update, and the archived "arch" as an update. The names come in the
  // order arch, Gone, new, upd, alphabetical when case is ignored.
  EXPECT_THAT(changes, ElementsAre("arch 1.0 update", "Gone 1.0 delete", "new 1.0 add", "new 1.0 add",
                                   "upd 2.0 add", "upd 1.0 update"));
  // A date with no entry of its own, and the latest marker, list no changes.
  EXPECT_THAT(*repo->SnapshotTransactionPackages(1, S("20240215")), IsEmpty());
  EXPECT_THAT(*repo->SnapshotTransactionPackages(1, graph::kLatestSnapshot), IsEmpty());
  // An unknown source id fails with the same message as an unknown package.
  EXPECT_THAT(repo->SnapshotTransactionPackages(5, S("20240201")),
              IsErrorWith("unrecognized package id; cannot compute dependencies"));
}

// A closure store in memory that counts its writes.
class MemoryStore final : public graph::ClosureStore {
 public:
  // Each write is counted and replaces any earlier data stored for the same source and macro id.
  core::Status CuratedResolvedClosureUpsert(std::stop_token, std::uint64_t source_id, std::uint64_t macro_id,
                                            std::string data) override {
    const std::lock_guard lock(mu_);
    ++upserts_;
    stored_[source_id][macro_id] = std::move(data);
    return {};
  }
  // Only reads fail once fail() is called; writes still succeed. Closures come back in macro id
  // order, as the inner std::map keeps them.
  core::Result<std::vector<storetypes::CuratedResolvedClosure>> CuratedResolvedClosures(
      std::stop_token, std::uint64_t source_id) override {
    const std::lock_guard lock(mu_);
    if (fail_) return core::fail("store down");
    std::vector<storetypes::CuratedResolvedClosure> records;
    for (const auto& [macro, data] : stored_[source_id]) records.push_back({macro, data});
    return records;
  }
  int upserts() const {
    const std::lock_guard lock(mu_);
    return upserts_;
  }
  // Seeds the store without counting an upsert, so the counts the tests check cover only writes
  // made by the graph.
  void put(std::uint64_t source_id, std::uint64_t macro_id, std::string data) {
    const std::lock_guard lock(mu_);
    stored_[source_id][macro_id] = std::move(data);
  }
  // Makes every later read fail with "store down".
  void fail() { fail_ = true; }

 private:
  mutable std::mutex mu_;
  int upserts_ = 0;
  bool fail_ = false;
  std::map<std::uint64_t, std::map<std::uint64_t, std::string>> stored_;
};

// A commit of a derived source: its transaction id, date text, and requirements keyed by package
// name.
graph::DerivedSnapshot Commit(std::uint64_t macro, std::string snapshot,
                              std::vector<requirements::Requirement> reqs) {
  graph::DerivedSnapshot commit;
  commit.MacroId = macro;
  commit.Snapshot = std::move(snapshot);
  for (auto& requirement : reqs) commit.Requirements.emplace(requirement.Name, std::move(requirement));
  return commit;
}

// The id is written into the data before the builder takes it, so the data and the source graph
// report the same source. The graph has no packages of its own.
std::shared_ptr<const graph::SourceGraph> Derived(std::uint64_t id,
                                                  std::shared_ptr<graph::DerivedSourceData> data) {
  data->sourceId = id;
  graph::SourceGraphBuilder builder(id);
  builder.SetDerived(std::move(data));
  return builder.Finish("", {}, 1);
}

// The raw type number is cast to SourceType unchecked; the optional text goes into Macro.
storetypes::SourceTxPin Pin(std::uint64_t source, std::int16_t type, std::uint64_t macro,
                            std::string tx = "") {
  storetypes::SourceTxPin pin;
  pin.sourceId = source;
  pin.sourceType = store::source::SourceType(type);
  pin.macroId = macro;
  pin.Macro = std::move(tx);
  return pin;
}

// a Imports b and moves to 2.0 in March with 1.0 archived; c Suggests d and Depends on R; d
// Imports e. The curated tests follow these links to build closures.
std::vector<rsftypes::FullPackageRecord> BaseRecords() {
  return {
      Package("a", {At("20240101", {File("1.0", "Imports: b")}),
                    At("20240301", {File("2.0", "Imports: b")}, {"1.0"})}),
      Package("b", {At("20240101", {File("1.0")})}),
      Package("c", {At("20240101", {File("1.0", "Suggests: d\nDepends: R (>= 3.0)")})}),
      Package("d", {At("20240101", {File("1.0", "Imports: e")})}),
      Package("e", {At("20240101", {File("1.0")})}),
  };
}

TEST(TransactionPins, MapByGroup) {
  auto base = LoadSource(1, BaseRecords());
  auto curated = std::make_shared<graph::DerivedSourceData>();
  curated->sourceType = store::source::SourceType::kCuratedCRAN;
  curated->baseSourceId = 1;
  curated->includeTypes = {0xB0};
  // Commit 30 writes its date with dashes, and commit 20 asks for c with its suggests and for zz,
  // whose "> (" constraint does not parse.
  curated->snapshots = {
      Commit(30, "2024-03-01", {{.Name = "a"}}),
      Commit(20, "20240201", {{.Name = "c", .Extras = {"suggests"}}, {.Name = "zz", .Specs = "> ("}})};
  auto snapshot_source = std::make_shared<graph::DerivedSourceData>();
  snapshot_source->sourceType = store::source::SourceType::kCRANSnapshot;
  snapshot_source->baseSourceId = 1;
  snapshot_source->snapshots = {Commit(5, "20240101", {{.Name = "a"}})};
  auto orphan = std::make_shared<graph::DerivedSourceData>();
  orphan->sourceType = store::source::SourceType::kCuratedCRAN;
  orphan->baseSourceId = 50;
  auto repo = Join({base, Derived(2, curated), Derived(3, snapshot_source), Derived(4, orphan)});

  // An archived snapshot is requested for the curated source at transaction 25.
  storetypes::SourceTxPin archived = Pin(2, 2, 25);
  archived.UseArchivedSnapshot = "2024-01-15";
  // The expectations match this: a pin to source 1 with transaction text maps to that date; the
  // macro (1 << 32) + 5 maps to Snapshot(5), the value of its low 32 bits; a derived pin maps to
  // its base at the newest commit with id at or below the macro (25 to commit 20, 9 to commit 5);
  // 5 on the curated source is below every commit and gives an empty Snapshot; the unknown source
  // 99 is dropped, leaving seven.
  const storetypes::SourceTxPin pins[] = {
      Pin(1, 1, 0),
      Pin(1, 1, 0, "2024-02-01"),
      Pin(1, 3, (std::uint64_t{1} << 32) + 5),
      Pin(99, 1, 0),
      Pin(2, 2, 5),
      archived,
      Pin(3, 6, 9),
      Pin(2, 2, 25),
  };
  slog::testing::CaptureLog log;
  auto mapped = repo->MapSTPs(pins);
  ASSERT_OK(mapped);
  ASSERT_EQ(mapped->size(), 7u);
  const std::pair<std::uint64_t, Snapshot> want[] = {
      {1, graph::kLatestSnapshot}, {1, S("20240201")}, {1, Snapshot(5)},  {1, Snapshot()},
      {1, S("20240115")},          {1, S("20240101")}, {1, S("20240201")}};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*mapped)[i].Source->SourceId(), want[i].first);
    EXPECT_EQ((*mapped)[i].Snapshot, want[i].second);
    // Only the last pin carries a resolution; the archived-snapshot pin and the pin below every
    // commit carry none.
    EXPECT_EQ((*mapped)[i].Curated != nullptr, i == 6);
  }
  // The archived pin maps to its base yet keeps the id that was asked for.
  EXPECT_EQ((*mapped)[4].RequestedSourceId, 2u);

  // The commit at transaction 20 serves c, its Suggests d and d's Imports e;
  // zz is allowed (for archived versions) but not current, and its constraint is reported.
  const graph::CuratedResolution& resolution = *(*mapped)[6].Curated;
  // A trailing "-" marks a name that is allowed but not current at the pin.
  std::vector<std::string> allowed;
  for (const auto& [name, entry] : resolution.Allowed)
    allowed.push_back(name + (entry.CurrentAtPin ? "" : "-"));
  EXPECT_THAT(allowed, ElementsAre("c", "d", "e", "zz-"));
  EXPECT_THAT(log.Lines(),
              ElementsAre(HasSubstr("curated source: package has an invalid version constraint")));
  // Computed once, then kept.
  EXPECT_EQ((*repo->MapSTPs(std::span(pins).last(1)))[0].Curated, (*mapped)[6].Curated);
  const graph::SourceSnapshot curated_pins[] = {(*mapped)[6]};
  // "a" is only required by commit 30, so at commit 20 it has no versions.
  EXPECT_EQ(repo->PackageVersionsMatchingConstraint(curated_pins, "a", "")->has_value(), false);
  // Resolution at a curated pin serves only the names current at it.
  EXPECT_OK(repo->Package({}, "d", curated_pins));
  EXPECT_THAT(repo->Package({}, "a", curated_pins), core::testing::IsError(graph::UnrecognizedPackage()));

  // A derived source whose base is not in the graph fails the whole mapping.
  const storetypes::SourceTxPin bad[] = {Pin(4, 2, 1)};
  EXPECT_THAT(repo->MapSTPs(bad), IsErrorWith("base source 50 not found for derived source 4"));
}

TEST(CuratedSources, StrictHistoryAndPersistedClosures) {
  auto base = LoadSource(1, BaseRecords());
  auto store = std::make_shared<MemoryStore>();
  auto strict = std::make_shared<graph::DerivedSourceData>();
  strict->sourceType = store::source::SourceType::kCuratedCRAN;
  strict->baseSourceId = 1;
  strict->strict = true;
  strict->includeTypes = {0xB0};
  // The store receives one closure per commit the graph computes, which the upsert count below
  // checks.
  strict->closureStore = store;
  strict->snapshots = {Commit(30, "20240301", {{.Name = "a"}}), Commit(20, "20240201", {{.Name = "a"}}),
                       Commit(10, "20240101", {{.Name = "a"}})};
  auto repo = Join({base, Derived(2, strict)});

  // Many requests at once: the resolution is computed once.
  const storetypes::SourceTxPin pins[] = {Pin(2, 2, 30)};
  // Eight threads map the same pin at once; the jthreads join when the block ends, before any
  // result is read.
  std::vector<std::shared_ptr<const graph::CuratedResolution>> seen(8);
  {
    std::vector<std::jthread> requests;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      requests.emplace_back([&, i] {
        auto mapped = repo->MapSTPs(pins);
        if (mapped) seen[i] = (*mapped)[0].Curated;
      });
    }
  }
  ASSERT_NE(seen[0], nullptr);
  for (const auto& resolution : seen) EXPECT_EQ(resolution, seen[0]);
  // One upsert per commit: 30, 20 and 10 each store a closure exactly once despite eight requests.
  EXPECT_EQ(store->upserts(), 3);

  const graph::CuratedResolution& resolution = *seen[0];
  EXPECT_EQ(resolution.Mode, graph::kCuratedStrict);
  const auto& a = resolution.Allowed.at("a");
  EXPECT_TRUE(a.CurrentAtPin);
  // In strict mode the history keeps 1.0, served since commit 10, once a has moved to 2.0 at the
  // pin.
  EXPECT_THAT(a.History, ElementsAre(graph::HistoricalVersion{"1.0", S("20240101")}));
  // "b" is current because a Imports it.
  EXPECT_TRUE(resolution.Allowed.at("b").CurrentAtPin);

  // A later graph reads the stored closures instead of computing them; one
  // that does not decode is reported and computed again.
  store->put(3, 20, R"({"format":1})");
  store->put(3, 10, R"({"format":2,"served":{"a":"0.5"}})");
  auto again = std::make_shared<graph::DerivedSourceData>();
  again->sourceType = store::source::SourceType::kCuratedCRAN;
  again->baseSourceId = 1;
  again->strict = true;
  again->includeTypes = {0xB0};
  again->closureStore = store;
  again->snapshots = strict->snapshots;
  // The commits are copied from the first source after its resolution filled their Packages, so
  // these are cleared to make the later graph load or compute everything again.
  for (auto& commit : again->snapshots) commit.Packages = nullptr;
  auto later = Join({base, Derived(3, again)});
  slog::testing::CaptureLog log;
  const storetypes::SourceTxPin later_pins[] = {Pin(3, 2, 30)};
  auto mapped = later->MapSTPs(later_pins);
  ASSERT_OK(mapped);
  // The history shows the stored closure 10 taken as is (0.5) and closure 20 computed again (1.0).
  EXPECT_THAT((*mapped)[0].Curated->Allowed.at("a").History,
              ElementsAre(graph::HistoricalVersion{"0.5", S("20240101")},
                          graph::HistoricalVersion{"1.0", S("20240201")}));
  EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("failed to decode persisted curated closure")));

  // A store that fails fails the resolution, which a later request tries again.
  store->fail();
  auto failing = std::make_shared<graph::DerivedSourceData>();
  failing->sourceType = store::source::SourceType::kCuratedBioconductor;
  failing->baseSourceId = 1;
  failing->strict = true;
  failing->closureStore = store;
  failing->snapshots = {Commit(1, "20240101", {})};
  auto broken = Join({base, Derived(4, failing)});
  const storetypes::SourceTxPin broken_pins[] = {Pin(4, 15, 1)};
  EXPECT_THAT(broken->MapSTPs(broken_pins),
              IsErrorWith("load persisted curated closures (source 4): store down"));
  // On failure nothing is kept on the commit, which leaves the resolution to be computed again by
  // a later request.
  EXPECT_EQ(failing->snapshots[0].Packages, nullptr);
}

TEST(CuratedSources, HistoryAndUpdates) {
  auto base = LoadSource(1, BaseRecords());
  auto strict = std::make_shared<graph::DerivedSourceData>();
  strict->sourceType = store::source::SourceType::kCuratedCRAN;
  strict->baseSourceId = 1;
  strict->strict = true;
  strict->includeTypes = {0xB0};
  strict->snapshots = {Commit(30, "20240301", {{.Name = "a"}}), Commit(20, "20240201", {{.Name = "a"}}),
                       Commit(10, "20240101", {{.Name = "a"}})};
  // Not strict: commit 20 limits a to "< 2.0", and the newest commit asks only for c.
  auto match = std::make_shared<graph::DerivedSourceData>();
  match->sourceType = store::source::SourceType::kCuratedCRAN;
  match->baseSourceId = 1;
  match->includeTypes = {0xB0};
  match->snapshots = {Commit(30, "20240301", {{.Name = "c"}}),
                      Commit(20, "20240201", {{.Name = "a", .Specs = "< 2.0"}}),
                      Commit(10, "20240101", {{.Name = "a"}})};
  auto orphan = std::make_shared<graph::DerivedSourceData>();
  orphan->baseSourceId = 50;
  // An empty source graph with id 6, included so that source id is in the graph.
  graph::SourceGraphBuilder empty(6);
  auto repo =
      Join({base, Derived(2, strict), Derived(3, match), Derived(4, orphan), empty.Finish("", {}, 1)});

  auto history = repo->CuratedPackageHistory(2, "a");
  ASSERT_OK(history);
  // Strict history of a: 1.0 from commit 10, 2.0 at commit 30, and at commit 30 a second 1.0 point
  // whose fourth field is false; commit 20, which serves the same 1.0, adds no point.
  EXPECT_THAT(*history, ElementsAre(graph::CuratedHistoryPoint{"1.0", S("20240101"), false, true, 10, 0},
                                    graph::CuratedHistoryPoint{"2.0", S("20240301"), false, true, 30, 0},
                                    graph::CuratedHistoryPoint{"1.0", S("20240301"), false, false, 30, 0}));
  // Match mode: the newest commit neither serves nor requires "a".
  EXPECT_THAT(*repo->CuratedPackageHistory(3, "a"), IsEmpty());
  // "c" appears only at commit 30; its Suggests are not followed because no extras are asked for.
  history = repo->CuratedPackageHistory(3, "c");
  ASSERT_OK(history);
  EXPECT_THAT(*history, ElementsAre(graph::CuratedHistoryPoint{"1.0", S("20240301"), false, true, 30, 0}));
  // A source that is not derived has no curated history, and this is not an error.
  EXPECT_THAT(*repo->CuratedPackageHistory(1, "a"), IsEmpty());
  EXPECT_THAT(repo->CuratedPackageHistory(4, "a"),
              IsErrorWith("CuratedPackageHistory: base source 50 not found for derived source 4"));

  const auto updates = [&](std::uint64_t source, std::uint64_t macro) {
    std::vector<std::string> out;
    auto listed = repo->CuratedTransactionUpdates(source, macro);
    EXPECT_TRUE(listed.has_value());
    for (const auto& c : listed.value_or(std::vector<rsf::SnapshotPackage>{})) {
      out.push_back(c.Name + " " + c.Version + " " + c.Action);
    }
    return out;
  };
  // Commit 10 adds a and, through its Imports, b.
  EXPECT_THAT(updates(2, 10), ElementsAre("a 1.0 add", "b 1.0 add"));
  // No commit has id 15, so there are no updates.
  EXPECT_THAT(updates(2, 15), IsEmpty());
  // Strict commit 30 adds a 2.0 and archives 1.0 rather than deleting it.
  EXPECT_THAT(updates(2, 30), ElementsAre("a 2.0 add", "a 1.0 archive"));
  // In match mode a version the constraint rejects is not served.
  EXPECT_THAT(updates(3, 30), ElementsAre("a 1.0 delete", "b 1.0 delete", "c 1.0 add"));
  // A source that is not derived lists no updates.
  EXPECT_THAT(updates(1, 10), IsEmpty());
  // Each requested id gets an entry, including 99, which matches no commit; 20 is empty as it
  // changes nothing after 10.
  auto batch = repo->CuratedTransactionUpdatesBatch(2, std::vector<std::uint64_t>{10, 20, 99});
  ASSERT_OK(batch);
  EXPECT_EQ(batch->size(), 3u);
  EXPECT_THAT(batch->at(20), IsEmpty());
  EXPECT_THAT(repo->CuratedTransactionUpdates(4, 1),
              IsErrorWith("CuratedTransactionUpdates: base source 50 not found for derived source 4"));

  // The base exists but has no packages loaded, which gives a "not loaded" error distinct from
  // "not found".
  auto unloaded = std::make_shared<graph::DerivedSourceData>();
  unloaded->baseSourceId = 6;
  graph::SourceGraphBuilder without_packages(6);
  auto other = Join({without_packages.Finish("", {}, 1), Derived(7, unloaded)});
  EXPECT_THAT(other->CuratedTransactionUpdates(7, 1),
              IsErrorWith("CuratedTransactionUpdates: base source 6 not loaded for derived source 7"));
}

// The base source has no packages, so closures computed against it must not reach the store.
TEST(CuratedSources, ClosuresOfAnUnloadedBaseAreNotPersisted) {
  graph::SourceGraphBuilder empty(1);
  auto base = empty.Finish("", {}, 1);
  auto store = std::make_shared<MemoryStore>();
  auto strict = std::make_shared<graph::DerivedSourceData>();
  strict->sourceType = store::source::SourceType::kCuratedCRAN;
  strict->baseSourceId = 1;
  strict->strict = true;
  strict->closureStore = store;
  strict->snapshots = {Commit(2, "20240101", {{.Name = "a"}}), Commit(1, "20240101", {})};
  auto repo = Join({base, Derived(2, strict)});
  slog::testing::CaptureLog log;
  const storetypes::SourceTxPin pins[] = {Pin(2, 2, 2)};
  ASSERT_OK(repo->MapSTPs(pins));
  // Only the commit without requirements is stored.
  EXPECT_EQ(store->upserts(), 1);
  EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("computed against an unloaded base source")));
}

// A derived source serves its base's packages: the questions asked by source
// id answer from the base, and the snapshot list from the derived source's own
// commits. A derived source whose base is missing answers nothing.
TEST(DerivedSources, QuestionsBySourceIdAnswerFromTheBase) {
  // The old build of a; its checksum and path are used as keys by the SHA, historical meta and ash
  // cases.
  const auto a_old = File("1.0", "LinkingTo: b");
  auto base =
      LoadSource(1, {
                        Package("a", {At("20240101", {a_old}),
                                      At("20240301", {File("2.0", "LinkingTo: b", "R (>= 9.0)", "new-r"),
                                                      File("2.0", "LinkingTo: b", "", "any-r")})}),
                        Package("b", {At("20240101", {File("1.0")}), At("20240201", {File("1.1")})}),
                    });
  // Source 2 serves base 1 with one commit at 20240201; source 4 points at a base that does not
  // exist.
  auto served = std::make_shared<graph::DerivedSourceData>();
  served->sourceType = store::source::SourceType::kCRANSnapshot;
  served->baseSourceId = 1;
  served->snapshots = {Commit(5, "20240201", {})};
  auto orphan = std::make_shared<graph::DerivedSourceData>();
  orphan->sourceType = store::source::SourceType::kCRANSnapshot;
  orphan->baseSourceId = 50;
  orphan->snapshots = {Commit(5, "20240201", {})};
  auto repo = Join({base, Derived(2, served), Derived(4, orphan)});

  const SourceSnapshot pins[] = {{base, graph::kLatestSnapshot}};
  // The node of a at the latest snapshot, whose builds the ServedMetas case lists.
  const graph::PackageId a_new = repo->Package({}, "a", pins)->Id;
  const SourceSnapshot old_pins[] = {{base, S("20240101")}};
  // The ash of a at its January entry, which HistoricalVersionAsh must reproduce by source id; the
  // regex checks for 64 hex digits.
  const std::string old_ash =
      repo->CalculateAsh({}, *repo->Package({}, "a", old_pins), old_pins).value_or("");
  ASSERT_THAT(old_ash, ::testing::MatchesRegex("[0-9a-f]{64}"));

  // Each answer as text; a failure as its message.
  const auto shown = []<class T>(const core::Result<T>& answer, auto show) -> std::string {
    // Turns an answer into text, or into "error: " plus the message, so every case compares one
    // string.
    return answer ? show(*answer) : "error: " + answer.error().message();
  };
  const auto dates = [](const std::vector<Snapshot>& snapshots) {
    std::vector<std::string> texts;
    for (const Snapshot snapshot : snapshots) texts.push_back(snapshot.String());
    return fmt::format("{}", fmt::join(texts, " "));
  };
  const std::string unrecognized = "error: unrecognized package id; cannot compute dependencies";
  // One question per row with the text expected for the base, the derived source and the orphan;
  // an empty derived text means the same as the base.
  struct Case {
    const char* operation;
    std::function<std::string(std::uint64_t)> ask;
    std::string base;  // and the derived source, unless it has its own answer
    std::string derived = {};
    std::string orphan = {};
  };
  // The base lists its dates newest first; the derived source lists only its own commit date, and
  // the orphan is unrecognized.
  const std::vector<Case> cases = {
      {"AllSnapshots", [&](std::uint64_t id) { return shown(repo->AllSnapshots(id), dates); },
       "2024-03-01 2024-02-01 2024-01-01", "2024-02-01", unrecognized},
      {"PackageCount",
       [&](std::uint64_t id) {
         // a and b make two packages.
         return shown(repo->PackageCount(id), [](std::size_t count) { return std::to_string(count); });
       },
       "2", "", unrecognized},
      {"SnapshotChangeCounts",
       [&](std::uint64_t id) {
         // January adds a and b; February updates b and March updates a. Each counts once, though
         // March holds two builds of a 2.0.
         return shown(repo->SnapshotChangeCounts(id), [](const auto& counts) {
           std::vector<std::string> texts;
           for (const auto& [at, count] : counts) {
             texts.push_back(
                 fmt::format("{} +{} ~{} -{}", at.String(), count.Adds, count.Updates, count.Deletes));
           }
           return fmt::format("{}", fmt::join(texts, ", "));
         });
       },
       "2024-01-01 +2 ~0 -0, 2024-02-01 +0 ~1 -0, 2024-03-01 +0 ~1 -0", "", unrecognized},
      {"SnapshotForSHA",
       [&](std::uint64_t id) {
         // The checksum and path of the old build lead to its January entry.
         return shown(repo->SnapshotForSHA(id, "a", a_old.Sha256SumOriginal, a_old.Path),
                      [](std::optional<Snapshot> at) { return at ? at->String() : "none"; });
       },
       "2024-01-01", "", unrecognized},
      {"SnapshotRangeForVersion",
       [&](std::uint64_t id) {
         // a 1.0 is first and last seen in January and next changes in March.
         return shown(repo->SnapshotRangeForVersion(id, "a", "1.0"), [](const graph::VersionRange& range) {
           return fmt::format("{} {} {} {}", range.first.String(), range.last.String(), range.next.String(),
                              range.found);
         });
       },
       "2024-01-01 2024-01-01 2024-03-01 true", "", unrecognized},
      {"PublicationSnapshotDate",
       [&](std::uint64_t id) {
         // Here the orphan gets a message naming its missing base, not the unrecognized-package
         // one.
         return shown(repo->PublicationSnapshotDate(id, "a", "2.0"), [](std::optional<timetext::Time> date) {
           return date ? timetext::FormatDate(*date) : "none";
         });
       },
       "2024-03-01", "", "error: base source 50 not found for derived source 4"},
      // The build needing R 9 is no build for R 4.3 in the base's exception set.
      {"ServedMetas",
       [&](std::uint64_t id) {
         // The orphan's row expects an empty list rather than an error text, since this question
         // returns no Result.
         std::vector<std::string> paths;
         for (const auto& meta : repo->ServedMetas(R("4.3"), id, a_new)) paths.emplace_back(meta.Path);
         return fmt::format("{}", fmt::join(paths, " "));
       },
       "any-r", "", ""},
      {"HistoricalVersionMeta",
       [&](std::uint64_t id) {
         return shown(repo->HistoricalVersionMeta(id, "a", "1.0", pins),
                      [](const graph::PackageMeta& meta) { return std::string(meta.Path); });
       },
       a_old.Path, "", unrecognized},
      {"HistoricalVersionAsh",
       [&](std::uint64_t id) {
         return shown(repo->HistoricalVersionAsh({}, id, "a", "1.0", pins),
                      [](const std::string& ash) { return ash; });
       },
       old_ash, "", unrecognized},
      {"SnapshotTransactionPackages",
       [&](std::uint64_t id) {
         // February adds b 1.1 and lists b 1.0 as an update.
         return shown(repo->SnapshotTransactionPackages(id, S("20240201")), [](const auto& changes) {
           std::vector<std::string> texts;
           for (const auto& change : changes)
             texts.push_back(change.Name + " " + change.Version + " " + change.Action);
           return fmt::format("{}", fmt::join(texts, ", "));
         });
       },
       "b 1.1 add, b 1.0 update", "", unrecognized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(c.ask(1), c.base);
    // The derived source has its own expected text only for AllSnapshots; every other question
    // expects the base's answer.
    EXPECT_EQ(c.ask(2), c.derived.empty() ? c.base : c.derived);
    EXPECT_EQ(c.ask(4), c.orphan);
  }
}

// The reverse-dependency index across sources takes the packages a derived
// source serves, also when its base is only resolved.
TEST(DerivedSources, ReverseDependenciesComeThroughTheDerivedSource) {
  // a in source 1 Imports x from source 3, so the reverse walk from x must reach a.
  auto base = LoadSource(1, {Package("a", {At("20240101", {File("1.0", "Imports: x")})})});
  auto other = LoadSource(3, {Package("x", {At("20240101", {File("1.0")})})});
  auto served = std::make_shared<graph::DerivedSourceData>();
  served->baseSourceId = 1;
  auto orphan = std::make_shared<graph::DerivedSourceData>();
  orphan->baseSourceId = 50;
  // Source 1 is resolve-only; the walk must still reach its packages through the derived source 2.
  const std::set<std::uint64_t> resolve_only = {1};
  slog::testing::CaptureLog log;
  auto repo = graph::NewRepoGraphRWithResolveOnly(&resolve_only,
                                                  {base, Derived(2, served), other, Derived(4, orphan)}, 1);
  // The orphan's missing base is reported once while the graph is built.
  EXPECT_THAT(log.Lines(),
              ElementsAre("WARN The source for repository package graph could not be found source_id=4"));

  // x's source comes first, then a's base.
  const SourceSnapshot pins[] = {{other, graph::kLatestSnapshot}, {base, graph::kLatestSnapshot}};
  // The walk follows reverse Imports transitively, from x to the packages that import it.
  const graph::WalkOptions reverse{.kinds = {graph::RequirementType::kReverseImports}, .transitive = true};
  auto dependers = repo->TransitiveReqs({}, "x", reverse, pins);
  ASSERT_OK(dependers);
  std::vector<std::string> found;
  for (const auto& entry : *dependers)
    found.push_back(std::string(entry.Meta.Name) + " " + entry.Link->Key());
  EXPECT_THAT(found, ElementsAre("a 1-1"));
}

}  // namespace
}  // namespace rsfgraph
