/*
 * Tests the explanation layer: the plain formatter, and permit phrasing and rewriting against a
 * provider from a real second solve round. It also checks the note for each refusal kind, the
 * fallback text when there is no report, and whole failure messages against golden files. Each
 * world is a SnapshotIndex built from small project tables. PermitWorld runs a first solve that
 * must fail and keeps the provider that NextSolve yields. The golden test resolves each instance
 * for a Linux target, then compares the message with its file or rewrites the file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/testing/matchers.hpp"
#include "internal/explain.hpp"
#include "internal/test_target.hpp"
#include "module_source_dir.hpp"
#include "pyresolver/testing/snapshot_index.hpp"

namespace pyresolver::resolver {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Projects;
using testing::SnapshotIndex;
namespace version = pypkg::version;
namespace pep440set = pypkg::pep440set;

version::Version V(std::string_view text) {
  // Dereferences without a check, so only valid version text may be passed.
  return *version::Parse(text);
}

// A provider whose yank state knows that a 1.0 pins the yanked p 2.0: the
// second round of a resolution of "a".
class PermitWorld {
 public:
  PermitWorld()
      : snapshot_("explain_permits",
                  testing::ProjectRecords({{"a", {{"1.0", {.requires_dist = {"p==2.0"}}}}},
                                           {"p", {{"1.0", {}}, {"2.0", {.yanked = true}}}}},
                                          {.yanks_captured = true})) {
    provider::Options o;
    const Options target = LinuxTarget(true);
    o.Environment = target.Environment;
    o.PythonVersion = target.PythonVersion;
    o.Requirements = Requirements({"a"});
    o.YankExemptTransitivePins = true;
    provider::Provider first(context::Context(), snapshot_.Index(), o);
    pubgrub::Solver<Package, Set> solver(Package{}, pep440set::Exactly(V("0")), first);
    // The first round must fail; only then does its provider yield the next round through
    // NextSolve.
    EXPECT_FALSE(solver.Solve().has_value());
    auto next = first.NextSolve(nullptr);
    EXPECT_OK(next);
    second_ = std::move(next->Next);
  }

  // Returns a reference into this object, valid only while the world lives.
  const provider::Provider& Second() const { return *second_; }

 private:
  SnapshotIndex snapshot_;
  std::unique_ptr<provider::Provider> second_;
};

TEST(PythonFormatter, PackagesAndSets) {
  // With no PermitNames attached, the formatter prints packages and sets plainly.
  PythonFormatter f;
  EXPECT_EQ(f.Package(Package{}), "the root project");
  EXPECT_EQ(f.Package(provider::Python()), "Python");
  EXPECT_EQ(f.Package(provider::WithExtra("a", "x")), "a[x]");
  EXPECT_EQ(f.Package(Package{Package::kExactPinPermit, "p", "", "2.0"}), "an exact pin on p 2.0");
  EXPECT_EQ(f.Set(Set()), "no version");
  EXPECT_EQ(f.Set(pep440set::Full()), "any version");
  EXPECT_EQ(f.Set(pep440set::Exactly(V("1.0"))), "1.0");
  EXPECT_EQ(f.Set(*pep440set::FromSpecifiers(*version::NewSpecifiers(">=1,<2"))), ">=1,<2");
}

TEST(PythonFormatter, PermitsReadAsPlainSentences) {
  const PermitWorld world;
  PermitNames permits(world.Second());
  PythonFormatter f(&permits);
  const Package pin{Package::kExactPinPermit, "p", "", "2.0"};
  const Package need{Package::kRequirementPermit, "a", "", ""};

  // Printing pin first makes the next Set describe relative to the pin, so the full set reads
  // "from a 1.0".
  EXPECT_EQ(f.Package(pin), "an exact pin on p 2.0");
  EXPECT_EQ(f.Set(pep440set::Full()), "from a 1.0");
  // A set that no package permits yields kNoneMarker itself, left for rewrite.
  const std::string none = f.Set(pep440set::Exactly(V("7")));
  EXPECT_EQ(none, kNoneMarker);
  // Printing need moves the last package, so the same full set now reads "from the root project".
  EXPECT_EQ(f.Package(need), "a requirement on a");
  EXPECT_EQ(f.Set(pep440set::Full()), "from the root project");
  f.Package(need);  // met twice, rewritten once

  const std::string report = "Because no version of an exact pin on p 2.0 matches " + none +
                             " and every version of a requirement on a depends on x, an exact pin on p 2.0 " +
                             none + " is forbidden.";
  // rewrite turns the pin's None pattern into "no other package pins p 2.0" and "every version of
  // a requirement on a" into "every requirement on a". The leftover marker becomes "from no other
  // package".
  EXPECT_EQ(permits.rewrite(report),
            "Because no other package pins p 2.0 and every requirement on a depends on x, an exact pin on p "
            "2.0 from "
            "no other package is forbidden.");
}

TEST(Notes, OneSentencePerKind) {
  // Builds a refusal of p 2.0 with the given kind and reason.
  const auto record = [](std::string kind, std::string reason) {
    return provider::Unusable{provider::Project("p"), V("2.0"), std::move(reason), std::move(kind), false};
  };
  // Each case holds a record, the hint and the expected note. The last case is a root record with
  // an empty kind, answered with its reason alone.
  const struct {
    provider::Unusable record;
    bool hint;
    std::string note;
  } cases[] = {
      {record("yanked", "it was yanked"), true,
       "Note: p 2.0 exists, but it was yanked. Add the exact pin p==2.0 to your own requirements if you need "
       "it "
       "anyway."},
      {record("yanked", "it was yanked"), false,
       "Note: p 2.0 exists, but it was yanked. Pin p to that exact version with == if you need it anyway."},
      {record("no-distributions", "it publishes nothing"), false,
       "Note: p 2.0 exists, but it publishes nothing, so that version was not considered."},
      {record("no-compatible-wheel", "no wheel fits"), false,
       "Note: p 2.0 exists, but no wheel fits, so that version was not considered. Resolve for a target its "
       "wheels "
       "support, or pin p to a version that publishes one."},
      {record("metadata-unavailable", "ignored"), false,
       "Note: p 2.0 exists, but it publishes no readable dependency metadata -- it ships only an sdist, or "
       "declares "
       "its metadata dynamically. This resolver does not build sdists to find out what they require, so that "
       "version was not considered. Pin p to a version that ships a wheel, or ask its maintainer to publish "
       "one."},
      {record("", "it is odd"), false, "Note: p 2.0 was not considered because it is odd."},
      {provider::Unusable{Package{}, {}, "no published version matches", "", false}, false,
       "Note: no published version matches."},
  };
  for (const auto& c : cases) EXPECT_EQ(rejectionExplanation(c.hint, c.record), c.note) << c.record.Kind;
}

TEST(ResolutionErrorText, WithoutAReport) {
  // Although an Unusable record is present, no note follows, because relevantRejections returns
  // nothing without a report.
  const ResolutionError e{
      std::nullopt, {provider::Unusable{Package{}, {}, "x", "", false}}, core::Error("c"), false};
  EXPECT_EQ(e.Error(), "resolver: the requirements cannot be satisfied, and no explanation was recorded");
}

// Failure texts, each from a small world, against testdata/failures/<name>.txt.
// ZELV_UPDATE_GOLDEN=1 rewrites the files.
struct Instance {
  std::string name;
  Projects projects;
  // Root requirement lines, parsed by the test before resolving.
  std::vector<std::string_view> root;
  // Passed to LinuxTarget when the options are built.
  bool transitive = false;
  // Marks the snapshot's tags complete and gives the target a wheel tag filter.
  bool tags = false;
};

TEST(ResolutionErrorText, GoldenFailures) {
  const std::vector<Instance> instances = {
      {"conflicting-ranges",
       {{"a", {{"1.0", {.requires_dist = {"c<2"}}}}},
        {"b", {{"1.0", {.requires_dist = {"c>=2"}}}, {"2.0", {.requires_dist = {"c>=3"}}}}},
        {"c", {{"1.0", {}}, {"2.0", {}}}}},
       {"a", "b"}},
      {"requires-python", {{"c", {{"1.0", {}}, {"2.0", {.requires_python = ">=3.12"}}}}}, {"c>=2"}},
      {"transitive-yank-without-exemption",
       {{"a", {{"1.0", {.requires_dist = {"p==2.0"}}}}}, {"p", {{"1.0", {}}, {"2.0", {.yanked = true}}}}},
       {"a"}},
      {"yank-without-root-pin",
       {{"p", {{"1.0", {}}, {"2.0", {.yanked = true}}}}, {"q", {{"1.0", {.requires_dist = {"p>=2"}}}}}},
       {"q"},
       true},
      {"arbitrary-equality-at-the-root", {{"e", {{"1.0.0", {}}}}}, {"e===1.0", "e===1.0"}},
      {"no-installable-files",
       {{"w",
         {{"1.0", {.tags_captured = true, .wheel_tags = {"cp311-cp311-win_amd64"}}},
          {"2.0", {.tags_captured = true}}}},
        {"x", {{"1.0", {.requires_dist = {"w"}}}}}},
       {"x"},
       false,
       true},
      // Neither the release nor its local variant can be used, each for its own reason.
      {"local-variant-beside-a-release",
       {{"l", {{"1.0", {.requires_dist = {"missing"}}}, {"1.0+cpu", {.requires_python = ">=3.12"}}}}},
       {"l"}},
  };
  const std::filesystem::path dir = std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata" / "failures";
  // Setting the variable to any value switches the test to update mode.
  const bool update = std::getenv("ZELV_UPDATE_GOLDEN") != nullptr;
  for (const Instance& c : instances) {
    // Each instance gets its own snapshot name, and every one has yanks captured.
    const SnapshotIndex snapshot(
        "explain_" + c.name,
        testing::ProjectRecords(c.projects, {.tags_complete = c.tags, .yanks_captured = true}));
    Options o = LinuxTarget(c.transitive);
    if (c.tags) {
      o.WheelTags = provider::WheelTagFilter{testing::LinuxMatcher(), "cp311-linux_x86_64"};
    }
    std::vector<pypkg::requirement::Requirement> root;
    for (const std::string_view line : c.root) root.push_back(*pypkg::requirement::Parse(line));
    auto r = Resolve(context::Context(), root, snapshot.Index(), o);
    // Every instance must fail with a ResolutionError, so that its text comes from the explanation
    // layer.
    ASSERT_FALSE(r.has_value()) << c.name;
    ASSERT_NE(AsResolutionError(r.error()), nullptr) << c.name << ": " << r.error().message();
    const std::string text = r.error().message();
    // The dedupe keys in relevantRejections use NUL separators; none may leak into the message.
    EXPECT_THAT(text, Not(HasSubstr(std::string(1, '\0')))) << c.name;
    const std::filesystem::path golden = dir / (c.name + ".txt");
    if (update) {
      std::filesystem::create_directories(dir);
      // Binary mode writes the bytes exactly as produced; update mode skips the comparison.
      std::ofstream(golden, std::ios::binary) << text;
      continue;
    }
    std::ifstream in(golden, std::ios::binary);
    // A missing golden file fails here; one run in update mode creates it.
    ASSERT_TRUE(in) << golden;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << c.name;
  }
}

}  // namespace
}  // namespace pyresolver::resolver
