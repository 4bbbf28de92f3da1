// The graph's closures against R's own: a one-snapshot file made of the
// DESCRIPTION files of every installed R package must give, for every package,
// the names tools::package_dependencies() gives (Depends, Imports and LinkingTo
// all the way down, Suggests at the first level), base packages left out.
//
// One deliberate difference, removed before comparing: R drops "R" from every
// list; the graph reports it as a dependency that resolves nowhere (there is no
// package named R).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <absl/strings/str_split.h>

#include "core/testing/matchers.hpp"
#include "description/description.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace rsfgraph {
namespace {

// Runs an R script; its standard output, or nothing when R cannot run it.
std::optional<std::string> RunR(const std::string& script) {
  if (std::system("Rscript --version > /dev/null 2>&1") != 0) return std::nullopt;
  const auto dir = std::filesystem::temp_directory_path();
  const auto script_path = dir / fmt::format("graph-difftest-{}.R", ::getpid());
  const auto out_path = dir / fmt::format("graph-difftest-{}.out", ::getpid());
  std::ofstream(script_path) << script;
  const int status = std::system(fmt::format("Rscript --vanilla {} > {}", script_path.string(), out_path.string()).c_str());
  std::stringstream out;
  out << std::ifstream(out_path).rdbuf();
  std::filesystem::remove(script_path);
  std::filesystem::remove(out_path);
  if (status != 0) return std::nullopt;
  return out.str();
}

// For every installed package (the first of a name in library order): its
// DESCRIPTION path and R's dependency names; then the base packages.
constexpr std::string_view kScript = R"(
db <- installed.packages()
db <- db[!duplicated(db[, "Package"]), , drop = FALSE]
deps <- tools::package_dependencies(rownames(db), db = db,
  which = c("Depends", "Imports", "LinkingTo", "Suggests"),
  recursive = c("Depends", "Imports", "LinkingTo"))
for (i in seq_len(nrow(db))) {
  p <- db[i, "Package"]
  cat("P", p, file.path(db[i, "LibPath"], p, "DESCRIPTION"), paste(deps[[p]], collapse = ","), sep = "\t")
  cat("\n")
}
cat("B", paste(rownames(installed.packages(priority = "base")), collapse = ","), sep = "\t")
cat("\n")
)";

std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST(DifferentialAgainstR, ClosuresOfInstalledPackages) {
  const auto output = RunR(std::string(kScript));
  if (!output) GTEST_SKIP() << "R (Debian r-base-core) is not installed: nothing to compare with";

  std::map<std::string, std::set<std::string>> expected;
  std::set<std::string> base;
  std::vector<rsftypes::FullPackageRecord> records;
  const std::vector<std::string> lines = absl::StrSplit(*output, '\n', absl::SkipEmpty());
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = absl::StrSplit(line, '\t');
    if (fields[0] == "B") {
      const std::vector<std::string> names = absl::StrSplit(fields[1], ',', absl::SkipEmpty());
      base.insert(names.begin(), names.end());
      continue;
    }
    ASSERT_EQ(fields.size(), 4u) << line;
    const std::string text = ReadFile(fields[2]);
    description::DescriptionPlain plain;
    ASSERT_OK(plain.CleanUnmarshal(text));
    records.push_back(testing::Package(fields[1], {testing::At("20240101", {[&] {
      auto file = testing::File(plain.Version, "", "", fmt::format("{}/{}", fields[1], plain.Version));
      file.FieldSetData = text;
      return file;
    }()})}));
    auto& names = expected[fields[1]];
    const std::vector<std::string> deps = absl::StrSplit(fields[3], ',', absl::SkipEmpty());
    names.insert(deps.begin(), deps.end());
  }
  ASSERT_FALSE(base.empty());
  ASSERT_GE(records.size(), 15u);

  auto repo = testing::Load(records);
  ASSERT_NE(repo, nullptr);
  const graph::SourceSnapshot pins[] = {{repo->Sources().at(1), graph::kLatestSnapshot, 1}};
  graph::WalkOptions options = graph::ClosureOptions();
  options.rootKinds = {graph::RequirementType::kForwardSuggests};
  options.includeSelf = false;
  std::size_t compared = 0;
  for (auto& [name, want] : expected) {
    auto closure = repo->TransitiveReqs({}, name, options, pins);
    ASSERT_OK(closure);
    std::set<std::string> got;
    for (const auto& entry : *closure) got.emplace(entry.Meta.Name);
    for (auto* names : {&got, &want}) {
      std::erase_if(*names, [&](const std::string& n) { return base.contains(n) || n == "R"; });
    }
    EXPECT_EQ(got, want) << name;
    compared += want.size();
  }
  EXPECT_GT(compared, 100u);
}

}  // namespace
}  // namespace rsfgraph
