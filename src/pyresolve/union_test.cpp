/*
 * Tests for or-group expansion, requirement adaptation, dropping packages no cell needs, and
 * ResolveOrGroups: how it unions pins, keeps failed cells, resolves cells at the same time,
 * exempts packages from wheel tags and replays shared cells. Most tests build a MemoryIndex from a
 * small hand-written set of projects, resolve a matrix, and check the union with two helpers.
 * expectConsistent checks one cell's pins against every requirement that applies in that cell.
 * expectUnionOfCells works out Provenance, AllPins, Conflicts and Pins again from Cells alone and
 * compares them with what ResolveOrGroups returned.
 */
#include "pyresolve/union.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/matchers.hpp"
#include "internal/orgroups.hpp"
#include "pyresolve/target.hpp"
#include "pyresolver/testing/memory_index.hpp"
#include "pyresolver/testing/snapshot_index.hpp"
#include "pyresolver/testing/universe.hpp"
#include "python-packaging/extras/extras.hpp"
#include "python-packaging/marker/marker.hpp"

namespace pyresolve {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using pyresolver::testing::MemoryIndex;
using pyresolver::testing::Projects;
using pyresolver::testing::Release;
using requirements::EnvironmentMatrix;
using requirements::Requirement;
using requirements::Requirements;
using requirements::RootLine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;

// The buildable Linux platform used in most matrices; it is wrapped in std::string wherever a
// matrix value is needed.
constexpr std::string_view kLinux = "linux:glibc2.17:x86_64";

// Takes the list by value and moves each entry into the map, keyed by its own Name.
Requirements reqsOf(std::vector<Requirement> list) {
  Requirements reqs;
  for (auto& r : list) reqs.emplace(r.Name, std::move(r));
  return reqs;
}

// A source line; an empty marker text stands for a line without one.
RootLine markedLine(std::string specs, std::string_view marker) {
  // With no marker text the line keeps a default Marker, and no parsing is done.
  if (marker.empty()) return {.Specs = std::move(specs), .Extras = {}, .Marker = {}};
  auto parsed = pypkg::marker::Parse(marker);
  // EXPECT_OK records a bad marker without stopping the test; the line then falls back to a
  // default Marker.
  EXPECT_OK(parsed);
  return {.Specs = std::move(specs), .Extras = {}, .Marker = parsed ? *parsed : pypkg::marker::Marker()};
}

// "label: numpy>=1.26 pandas" per variant.
std::vector<std::string> variants(const Requirements& reqs) {
  std::vector<std::string> out;
  for (const auto& group : expandOrGroups(reqs)) {
    // A group without or-groups has an empty variant, so its text starts with ":" as in ":
    // numpy>=1.26 pandas".
    std::string text = group.variant + ":";
    // Name and specifier text are joined with no space between them, e.g. "numpy" + ">=1.26", in
    // the order group.reqs iterates.
    for (const auto& [name, req] : group.reqs) text += " " + name + req.Specs;
    out.push_back(text);
  }
  return out;
}

// Each case gives the expected variant texts. In "shorter group keeps its last alternative", a has
// three alternatives and b has two, so the third variant reuses b>7.
TEST(OrGroups, ExpandIntoVariants) {
  const struct {
    std::string name;
    Requirements reqs;
    std::vector<std::string> want;
  } cases[] = {
      {"no or-group",
       reqsOf({{.Name = "numpy", .Specs = ">=1.26"}, {.Name = "pandas"}}),
       {": numpy>=1.26 pandas"}},
      {"second alternative blank", reqsOf({{.Name = "numpy", .Specs = ">=1.0 ||   "}}), {": numpy>=1.0"}},
      {"only bars request any version", reqsOf({{.Name = "numpy", .Specs = "||"}}), {": numpy"}},
      {"two alternatives",
       reqsOf({{.Name = "numpy", .Specs = ">=1.26 || <1.25"}, {.Name = "pandas"}}),
       {"numpy>=1.26: numpy>=1.26 pandas", "numpy<1.25: numpy<1.25 pandas"}},
      {"shorter group keeps its last alternative",
       reqsOf({{.Name = "a", .Specs = "==1 || ==2 || ==3"}, {.Name = "b", .Specs = "<5 || >7"}}),
       {"a==1,b<5: a==1 b<5", "a==2,b>7: a==2 b>7", "a==3,b>7: a==3 b>7"}},
      {"marked lines never split",
       reqsOf({{.Name = "numpy",
                .Specs = "==1.0 || ==2.0",
                .RootLines = {markedLine("==1.0", "sys_platform == 'win32'"), markedLine("==2.0", "")}}}),
       {": numpy==1.0 || ==2.0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(variants(c.reqs), c.want) << c.name;
    // ResolvableSets must give one requirement set per variant, the same count that expandOrGroups
    // yields.
    EXPECT_EQ(ResolvableSets(c.reqs).size(), c.want.size()) << c.name;
  }
}

TEST(AdaptRequirements, OneRequirementPerPackageOrMarkedLine) {
  // numpy keeps its extra in the requirement text. pywin32 has marked lines, so it becomes one
  // requirement per line instead of one per package.
  auto adapted = AdaptRequirements(
      reqsOf({{.Name = "numpy", .Extras = {"dev"}, .Specs = ">=1.26"},
              {.Name = "pywin32",
               .Specs = "==306 || >=300",
               .RootLines = {markedLine("==306", "sys_platform == 'win32'"), markedLine(">=300", "")}}}));
  ASSERT_OK(adapted);
  std::vector<std::string> texts;
  for (const auto& r : *adapted) texts.push_back(r.String());
  // The marker comes back with double quotes, as the requirement's String() writes it.
  EXPECT_THAT(texts,
              ElementsAre("numpy[dev]>=1.26", "pywin32==306; sys_platform == \"win32\"", "pywin32>=300"));

  // "=>1" is not a valid specifier, so adaptation fails with the package and its text in the
  // message.
  EXPECT_THAT(AdaptRequirements(reqsOf({{.Name = "numpy", .Specs = "=>1"}})),
              IsErrorWith(HasSubstr("pyresolve: requirement \"numpy=>1\": ")));
}

TEST(DropNeverApplicable, DropsPackagesNoCellNeeds) {
  // numpy has no root lines and is kept in every case. pywin32 applies only on win32. uvloop
  // applies on win32 or on Python 3.12 and above.
  const auto reqs = reqsOf({{.Name = "numpy"},
                            {.Name = "pywin32", .RootLines = {markedLine("", "sys_platform == 'win32'")}},
                            {.Name = "uvloop",
                             .RootLines = {markedLine("", "sys_platform == 'win32'"),
                                           markedLine("", "python_version >= '3.12'")}}});
  const struct {
    EnvironmentMatrix matrix;
    std::vector<std::string> dropped;
  } cases[] = {
      {{{"python", {"3.11"}}, {"platform", {std::string(kLinux)}}}, {"pywin32", "uvloop"}},
      {{{"python", {"3.11", "3.12"}}, {"platform", {std::string(kLinux)}}}, {"pywin32"}},
      {{{"python", {"3.11"}}, {"platform", {std::string(kLinux), "windows:x86_64"}}}, {}},
      // A cell that cannot be built might need anything.
      {{{"python", {"3.11"}}, {"platform", {std::string(kLinux), "linux:nowhere:1:x86_64"}}}, {}},
  };
  for (const auto& c : cases) {
    auto result = DropNeverApplicable(reqs, c.matrix);
    EXPECT_EQ(result.Dropped, c.dropped);
    // Only the named packages may go; the size check shows that nothing else was dropped.
    EXPECT_EQ(result.Reqs.size(), reqs.size() - c.dropped.size());
    for (const auto& name : c.dropped) EXPECT_FALSE(result.Reqs.contains(name));
  }
}

// Every requirement of the roots and of the pinned releases that applies in
// the cell is met by the cell's pins.
void expectConsistent(const pyresolver::index::MetadataIndex& index, const Requirements& roots,
                      const CellResult& cell) {
  // The message is only built when Err is set, so dereferencing it there is sound.
  ASSERT_FALSE(cell.Err) << cell.Err->message();
  auto target = BuildTarget(cell.Cell.at("python"), cell.Cell.at("platform"));
  ASSERT_OK(target);
  auto adapted = AdaptRequirements(roots);
  ASSERT_OK(adapted);
  // needs starts with the root requirements; the Requires-Dist of each pinned release is appended
  // below.
  auto needs = *adapted;
  for (const auto& [name, version] : cell.Pinned) {
    auto parsed = pypkg::version::Parse(version);
    ASSERT_OK(parsed);
    auto meta = index.Metadata(context::Context(), name, *parsed);
    ASSERT_OK(meta);
    // Each pin must also accept the cell's Python, not only satisfy its dependents.
    EXPECT_TRUE(meta->SupportsPython(target->PythonVersion))
        << name << " " << version << " in " << cell.Label();
    needs.insert(needs.end(), meta->RequiresDist.begin(), meta->RequiresDist.end());
  }
  for (const auto& need : needs) {
    // Needs whose marker is false in the cell's environment are skipped. A marked line or a
    // platform-only dependency only counts where it holds.
    if (!need.Marker.Evaluate(target->Environment, {})) continue;
    // Looks the pin up by normalized name, the form that Pinned uses as its key.
    auto pin = cell.Pinned.find(pypkg::extras::Normalize(need.Name));
    ASSERT_NE(pin, cell.Pinned.end()) << need.String() << " unpinned in " << cell.Label();
    EXPECT_TRUE(need.Specifiers.Check(*pypkg::version::Parse(pin->second)))
        << need.String() << " vs " << pin->second << " in " << cell.Label();
  }
}

// The union as its definition reads, from the cells alone.
void expectUnionOfCells(const UnionResult& result) {
  // Rebuilds the union by walking Cells in order and skipping failed cells, the way unite does.
  std::map<std::string, std::vector<std::string>> provenance;
  std::map<std::string, std::set<std::string>> versions;
  for (const auto& cell : result.Cells) {
    if (cell.Err) continue;
    for (const auto& [name, version] : cell.Pinned) {
      provenance[name].push_back(cell.Label());
      versions[name].insert(version);
    }
  }
  // Provenance must match exactly, including the order of labels per package.
  EXPECT_EQ(result.Provenance, provenance);
  auto all = result.AllPins();
  ASSERT_EQ(all.size(), versions.size());
  for (const auto& [name, list] : all) {
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()), versions[name]) << name;
    // A package is in Conflicts exactly when its cells pinned more than one distinct version.
    EXPECT_EQ(result.Conflicts.contains(name), list.size() > 1) << name;
    // Pins keeps the version of the last successful cell, so it must be one of the versions the
    // cells pinned.
    EXPECT_TRUE(versions[name].contains(result.Pins.at(name))) << name;
  }
}

// numpy 2.0.0 needs Python 3.12; pandas follows numpy.
Projects numpyWorld() {
  // Under pandas's numpy>=1.26, Python 3.11 can only take numpy 1.26.4, while 3.12 takes 2.0.0.
  // This is the conflict the tests below look for.
  return {{"numpy", {{"1.26.4", Release{}}, {"2.0.0", Release{.requires_python = ">=3.12"}}}},
          {"pandas", {{"2.2.0", Release{.requires_dist = {"numpy>=1.26"}}}}}};
}

TEST(ResolveOrGroups, UnionsTheCellsAndKeepsFailures) {
  const MemoryIndex index(numpyWorld());
  const auto reqs = reqsOf({{.Name = "pandas"}});
  // Two Pythons by two platforms gives four cells. The platform varies fastest, so index 1 is 3.11
  // on the unbuildable platform.
  const EnvironmentMatrix matrix = {{"python", {"3.11", "3.12"}},
                                    {"platform", {std::string(kLinux), "linux:nowhere:1:x86_64"}}};
  auto result = ResolveOrGroups(context::Context(), reqs, matrix, index);
  ASSERT_OK(result);
  EXPECT_EQ(result->Groups, 1);
  ASSERT_EQ(result->Cells.size(), 4u);

  const auto& failed = result->Cells[1];
  EXPECT_EQ(failed.Label(), "python=3.11,platform=linux:nowhere:1:x86_64");
  ASSERT_TRUE(failed.Err);
  EXPECT_TRUE(core::is(*failed.Err, ErrInvalidTargetEnvironment()));
  EXPECT_THAT(
      failed.Err->message(),
      HasSubstr("python=3.11,platform=linux:nowhere:1:x86_64: invalid target environment: pyresolve: "));
  EXPECT_THAT(failed.Pinned, IsEmpty());

  // numpy stays 2.0.0 because the last successful cell, 3.12 on Linux, pinned it. The cell for
  // 3.12 on the bad platform fails and adds nothing.
  EXPECT_THAT(result->Pins, ElementsAre(Pair("numpy", "2.0.0"), Pair("pandas", "2.2.0")));
  // Conflicts lists 1.26.4 first because the 3.11 cell is united before the 3.12 cell.
  EXPECT_THAT(result->Conflicts, ElementsAre(Pair("numpy", ElementsAre("1.26.4", "2.0.0"))));
  EXPECT_THAT(result->Provenance.at("numpy"), ElementsAre("python=3.11,platform=linux:glibc2.17:x86_64",
                                                          "python=3.12,platform=linux:glibc2.17:x86_64"));
  for (const auto& cell : result->Cells) {
    if (!cell.Err) expectConsistent(index, reqs, cell);
  }
  expectUnionOfCells(*result);
}

TEST(ResolveOrGroups, ResolvesEveryVariantInEveryCell) {
  const MemoryIndex index(numpyWorld());
  const auto reqs = reqsOf({{.Name = "numpy", .Specs = "==1.26.4 || ==2.0.0"}, {.Name = "pandas"}});
  auto result = ResolveOrGroups(context::Context(), reqs,
                                {{"python", {"3.11", "3.12"}}, {"platform", {"windows:arm64"}}}, index);
  ASSERT_OK(result);
  EXPECT_EQ(result->Groups, 2);
  std::vector<std::string> labels;
  for (const auto& cell : result->Cells) labels.push_back(cell.Label() + (cell.Err ? " failed" : ""));
  // numpy 2.0.0 cannot run on Python 3.11.
  EXPECT_THAT(labels, ElementsAre("python=3.11,platform=windows:arm64 [numpy==1.26.4]",
                                  "python=3.12,platform=windows:arm64 [numpy==1.26.4]",
                                  "python=3.11,platform=windows:arm64 [numpy==2.0.0] failed",
                                  "python=3.12,platform=windows:arm64 [numpy==2.0.0]"));
  const auto sets = ResolvableSets(reqs);
  for (std::size_t i = 0; i < result->Cells.size(); ++i) {
    // Each variant has two cells, so cell i belongs to variant i / 2.
    if (!result->Cells[i].Err) expectConsistent(index, sets[i / 2], result->Cells[i]);
  }
  expectUnionOfCells(*result);
  EXPECT_THAT(result->AllPins().at("numpy"), ElementsAre("1.26.4", "2.0.0"));
}

// Forwards to an index; the first two asks for a package's versions each wait
// until the other has come, so two cells must be resolving at the same time.
class Rendezvous final : public pyresolver::index::MetadataIndex {
 public:
  explicit Rendezvous(const MetadataIndex& inner) : inner_(inner) {}

  core::Result<std::vector<pyresolver::index::DistFile>> Files(
      const context::Context& ctx, const pyresolver::index::PackageName& name,
      const pypkg::version::Version& version) const override {
    return inner_.Files(ctx, name, version);
  }
  core::Result<pyresolver::index::PackageMetadata> Metadata(
      const context::Context& ctx, const pyresolver::index::PackageName& name,
      const pypkg::version::Version& version) const override {
    return inner_.Metadata(ctx, name, version);
  }
  core::Result<std::vector<pypkg::version::Version>> Versions(
      const context::Context& ctx, const pyresolver::index::PackageName& name) const override {
    std::unique_lock lock(mu_);
    // Only the first two calls to Versions take part. Every later call goes straight to the inner
    // index.
    if (++arrived_ <= 2) {
      // Wakes the first caller when the second arrives, so both go on together.
      arrival_.notify_all();
      // A bound, so that cells resolved one after another fail instead of hanging.
      if (!arrival_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_ >= 2; })) {
        return core::fail("the cells did not resolve at the same time");
      }
    }
    // The lock is released before forwarding, so inner queries from both cells can run at the same
    // time.
    lock.unlock();
    return inner_.Versions(ctx, name);
  }

 private:
  const MetadataIndex& inner_;
  // These members are mutable because Versions is const but must count arrivals and wait.
  mutable std::mutex mu_;
  mutable std::condition_variable arrival_;
  mutable int arrived_ = 0;
};

TEST(ResolveOrGroups, ResolvesCellsAtTheSameTimeAndUnitesThemInOrder) {
  // The pool has at most one thread per processor, so with one processor the two cells could never
  // meet.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
  const MemoryIndex memory(numpyWorld());
  const Rendezvous index(memory);
  const auto reqs = reqsOf({{.Name = "pandas"}});
  // The two cells differ in Python, so each is solved afresh in the same parallel pass rather than
  // one replaying the other.
  auto result = ResolveOrGroups(context::Context(), reqs,
                                {{"python", {"3.11", "3.12"}}, {"platform", {std::string(kLinux)}}}, index);
  ASSERT_OK(result);
  ASSERT_EQ(result->Cells.size(), 2u);
  for (const auto& cell : result->Cells) {
    EXPECT_FALSE(cell.Err) << cell.Err->message();
  }
  EXPECT_EQ(result->Cells[0].Label(), "python=3.11,platform=linux:glibc2.17:x86_64");
  // The last cell's pin stands, whichever cell finished first.
  EXPECT_THAT(result->Pins, ElementsAre(Pair("numpy", "2.0.0"), Pair("pandas", "2.2.0")));
  EXPECT_THAT(result->Conflicts, ElementsAre(Pair("numpy", ElementsAre("1.26.4", "2.0.0"))));
  expectUnionOfCells(*result);
}

TEST(ResolveOrGroups, Errors) {
  const MemoryIndex index(numpyWorld());
  // An empty matrix has no cells, and this is checked before any requirement is converted.
  EXPECT_THAT(ResolveOrGroups(context::Context(), reqsOf({{.Name = "numpy"}}), {}, index),
              IsErrorWith("pyresolve: environment matrix has no cells to resolve against"));
  const EnvironmentMatrix matrix = {{"python", {"3.12"}}, {"platform", {std::string(kLinux)}}};
  // A bad specifier fails in AdaptRequirements, before any cell is resolved.
  EXPECT_THAT(ResolveOrGroups(context::Context(), reqsOf({{.Name = "numpy", .Specs = "~~1"}}), matrix, index),
              IsErrorWith(StartsWith("pyresolve: requirement \"numpy~~1\": ")));
  std::stop_source stop;
  // The stop is requested before the call, so the result is the context's cancellation error, not
  // a union.
  stop.request_stop();
  EXPECT_THAT(ResolveOrGroups(context::Context(stop.get_token()), reqsOf({{.Name = "numpy"}}), matrix, index),
              IsError(context::ErrCanceled()));
}

TEST(ExemptFromWheelTags, ExemptPackagesResolveWhateverTheirWheels) {
  // winonly publishes Windows wheels alone and no source distribution.
  const MemoryIndex index(
      {{"winonly", {{"1.0", Release{.tags_captured = true, .wheel_tags = {"cp312-cp312-win_amd64"}}}}}},
      {.tags_complete = true, .yanks_captured = true});
  const auto reqs = reqsOf({{.Name = "winonly"}});
  const EnvironmentMatrix matrix = {{"python", {"3.12"}},
                                    {"platform", {std::string(kLinux), "macos:14:arm64"}}};

  // With no names, the index is used as it stands, so winonly's Windows-only wheel fails both the
  // Linux and the macOS cell.
  auto strict = ResolveOrGroups(context::Context(), reqs, matrix, *ExemptFromWheelTags(index, {}));
  ASSERT_OK(strict);
  for (const auto& cell : strict->Cells) {
    ASSERT_TRUE(cell.Err);
    EXPECT_THAT(cell.Err->message(), HasSubstr("none of its wheels can run on " + cell.Label()));
  }

  // The name differs in case from the package "winonly"; the exemption still applies to it.
  const std::vector<std::string> names = {"WinOnly"};
  auto exempt = ExemptFromWheelTags(index, names);
  // The wrapped index must still report complete wheel tags and captured yanks.
  EXPECT_TRUE(pyresolver::index::WheelTagsComplete(*exempt));
  EXPECT_TRUE(pyresolver::index::YanksCaptured(*exempt));
  auto relaxed = ResolveOrGroups(context::Context(), reqs, matrix, *exempt);
  ASSERT_OK(relaxed);
  // With its wheel tags hidden, winonly 1.0 is pinned in every cell.
  for (const auto& cell : relaxed->Cells) EXPECT_THAT(cell.Pinned, ElementsAre(Pair("winonly", "1.0")));
}

// Everything a cell tells, in words.
std::string told(const CellResult& cell) {
  std::vector<std::string> pins;
  // Pins come in Pinned's key order, so equal cells give equal text.
  for (const auto& [name, version] : cell.Pinned) pins.push_back(name + " " + version);
  // Missing extras and yanked pins are compared by count only; Unusable and the error text are
  // compared in full.
  return fmt::format("{}: pins {}; unusable {}; missing extras {}; yanked pins {}; error {}", cell.Label(),
                     fmt::join(pins, ", "), fmt::join(cell.Unusable, " | "), cell.MissingExtras.size(),
                     cell.YankedPins.size(), cell.Err ? cell.Err->message() : "none");
}

// Cells of one Python take the first cell's solutions where every answer
// agrees; each row has a cell that differs from the first in one answer, and
// every cell must tell exactly what resolving it alone tells.
TEST(ResolveOrGroups, EveryCellTellsWhatResolvingItAloneTells) {
  const MemoryIndex index(
      {{"app", {{"1.0", Release{.requires_dist = {"helper; sys_platform == 'win32'"}}}}},
       {"helper", {{"1.0", Release{}}}},
       // 2.0 runs on x86_64 Windows only; 1.0 builds anywhere.
       {"core",
        {{"1.0", Release{.tags_captured = true, .has_sdist = true}},
         {"2.0", Release{.tags_captured = true, .wheel_tags = {"cp312-cp312-win_amd64"}}}}},
       {"modern", {{"1.0", Release{}}, {"2.0", Release{.requires_python = ">=3.12"}}}},
       {"macfail", {{"1.0", Release{.requires_dist = {"missing; sys_platform == 'darwin'"}}}}},
       {"pinner", {{"1.0", Release{.requires_dist = {"p==2.0"}}}}},
       {"p", {{"1.0", Release{}}, {"2.0", Release{.yanked = true}}}}},
      {.tags_complete = true, .yanks_captured = true});
  const struct {
    std::string name;
    std::string root;
    EnvironmentMatrix matrix;
    std::size_t differs;  // a cell whose pins or failure differ from the first cell's
  } cases[] = {
      {"one marker",
       "app",
       {{"python", {"3.12"}}, {"platform", {std::string(kLinux), "windows:x86_64", "macos:12:arm64"}}},
       1},
      {"one wheel tag",
       "core",
       {{"python", {"3.12"}}, {"platform", {std::string(kLinux), "windows:x86_64", "linux:glibc2.17:arm64"}}},
       1},
      {"one Requires-Python",
       "modern",
       {{"python", {"3.11", "3.12"}}, {"platform", {std::string(kLinux), "windows:x86_64"}}},
       2},
      {"a later cell fails",
       "macfail",
       {{"python", {"3.12"}}, {"platform", {std::string(kLinux), "macos:12:arm64", "windows:arm64"}}},
       1},
      {"the first cell fails",
       "macfail",
       {{"python", {"3.12"}}, {"platform", {"macos:12:arm64", std::string(kLinux), "windows:arm64"}}},
       1},
      {"yank rounds",
       "pinner",
       {{"python", {"3.12"}}, {"platform", {std::string(kLinux), "windows:x86_64", "macos:12:arm64"}}},
       0},
  };
  for (const auto& c : cases) {
    const auto reqs = reqsOf({{.Name = c.root}});
    auto result = ResolveOrGroups(context::Context(), reqs, c.matrix, index);
    ASSERT_OK(result) << c.name;
    auto adapted = AdaptRequirements(reqs);
    ASSERT_OK(adapted);
    const auto cells = requirements::Cells(c.matrix);
    ASSERT_EQ(result->Cells.size(), cells.size()) << c.name;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // resolveCell always solves afresh, so this compares any replayed result with an independent
      // one.
      EXPECT_EQ(told(result->Cells[i]), told(resolveCell(context::Context(), *adapted, cells[i], "", index)))
          << c.name;
    }
    if (c.differs != 0) {
      // The label is cut off both texts so that only the outcome is compared; labels always
      // differ.
      EXPECT_NE(told(result->Cells[c.differs]).substr(result->Cells[c.differs].Label().size()),
                told(result->Cells[0]).substr(result->Cells[0].Label().size()))
          << c.name;
    }
  }
}

TEST(ResolveOrGroups, GeneratedSnapshotCellsMeetTheirRequirements) {
  const auto universe =
      pyresolver::testing::GenerateUniverse({.seed = 7, .projects = 60, .max_versions = 12});
  const pyresolver::testing::SnapshotIndex snapshot(
      "pyresolve-union-generated",
      pyresolver::testing::ProjectRecords(universe, {.tags_complete = true, .yanks_captured = true}));
  Requirements reqs;
  // The parsed roots are stored under their normalized names, keeping only the specifier text.
  for (const auto& line : pyresolver::testing::GenerateRoots(universe, 7, 6, /*exact_pins=*/false)) {
    auto parsed = pypkg::requirement::Parse(line);
    ASSERT_OK(parsed);
    auto name = pypkg::extras::Normalize(parsed->Name);
    reqs.emplace(name, Requirement{.Name = name, .Specs = parsed->Specifiers.String()});
  }
  auto result =
      ResolveOrGroups(context::Context(), reqs,
                      {{"python", {"3.10", "3.12"}}, {"platform", {std::string(kLinux), "windows:x86_64"}}},
                      snapshot.Index());
  ASSERT_OK(result);
  int resolved = 0;
  for (const auto& cell : result->Cells) {
    if (cell.Err) continue;
    ++resolved;
    expectConsistent(snapshot.Index(), reqs, cell);
  }
  // At least one cell must resolve, so the consistency checks above are not vacuous.
  EXPECT_GT(resolved, 0);
  expectUnionOfCells(*result);
}

}  // namespace
}  // namespace pyresolve
