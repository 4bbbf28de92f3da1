// The sweep against R: for a generated history of 400 packages over 120
// snapshots (versions that change their dependencies, packages removed for a
// while, alternate builds), R's tools::package_dependencies computes the closure of the roots
// at every snapshot (Depends, Imports and LinkingTo, recursively), keeping the
// names available there, and repeats that from every name new to the union
// until no snapshot adds one, as the sweep does. The union must equal the
// sweep's names.
//
// Deliberate differences, none of which this history exercises:
// - a requested name that the repository knows but that resolves at no
//   snapshot stays in the sweep's closure (with a warning); R drops it;
// - the sweep also follows the dependencies of alternate builds served at a
//   snapshot; R's table holds one DESCRIPTION per version (the generator gives
//   both builds the same fields);
// - "R" and base or recommended packages never enter either: they are not
//   packages of the repository.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <absl/strings/str_split.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/zelv-offline-downloader/selector/closure.hpp"
#include "core/testing/matchers.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "testsupport/rhistory/rhistory.hpp"

namespace selector {
namespace {

constexpr std::string_view kScript = R"(
args <- commandArgs(trailingOnly = TRUE)
roots <- readLines(args[2])
snapshots <- as.integer(strsplit(args[3], ",")[[1]])
closure <- function(names, s) {
  rows <- rows_at(s)
  deps <- tools::package_dependencies(names, db = rows, which = c("Depends", "Imports", "LinkingTo"),
                                      recursive = TRUE)
  intersect(union(names, unlist(deps, use.names = FALSE)), rownames(rows))
}
found <- character()
todo <- roots
repeat {
  reached <- unique(unlist(lapply(snapshots, function(s) closure(todo, s))))
  new <- setdiff(reached, found)
  found <- union(found, reached)
  todo <- setdiff(new, roots)
  if (length(todo) == 0) break
}
cat(found, sep = "\n")
)";

// Days since 2021-01-01, the generator's day 0.
std::int64_t Day(graph::Snapshot snapshot) {
  const auto date = std::chrono::floor<std::chrono::days>(snapshot.ToDate().value().Seconds());
  return (date - std::chrono::sys_days(std::chrono::year(2021) / 1 / 1)).count();
}

TEST(DifferentialAgainstR, SweepEqualsTheUnionOfRClosures) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto rsf = dir / fmt::format("sweep-difftest-{}.rsf", ::getpid());
  const auto table = dir / fmt::format("sweep-difftest-{}.tsv", ::getpid());
  const auto roots_file = dir / fmt::format("sweep-difftest-{}.roots", ::getpid());
  const rhistory::Options options{.packages = 400, .snapshots = 120};
  ASSERT_OK(rhistory::Generate(options, rsf, table));
  std::vector<std::string> roots;
  std::vector<RequestedPackage> requested;
  for (std::int64_t i = 0; i < 12; ++i) {
    roots.push_back(rhistory::PackageName(200 + i * 17));
    requested.push_back({roots.back(), defaultDepTypes()});
  }
  std::ofstream(roots_file) << fmt::format("{}\n", fmt::join(roots, "\n"));

  auto graph = rsfgraph::CRANSource{}.BuildRepoGraphFromFile(rsf);
  ASSERT_OK(graph);
  const auto snapshots = (*graph)->AllSnapshots(1);
  ASSERT_OK(snapshots);
  std::vector<std::int64_t> days;
  for (const graph::Snapshot snapshot : *snapshots) days.push_back(Day(snapshot));

  const auto output =
      rhistory::RunRscript(std::string(rhistory::kRTableReader) + std::string(kScript),
                           {table.string(), roots_file.string(), fmt::format("{}", fmt::join(days, ","))});
  for (const auto& path : {rsf, table, roots_file}) std::filesystem::remove(path);
  if (!output) GTEST_SKIP() << "R (Debian r-base-core) is not installed: nothing to compare with";

  auto swept = SweepClosureNames({}, **graph, requested, *snapshots);
  ASSERT_OK(swept);
  std::set<std::string> ours;
  for (const auto& [name, value] : swept->Closure) ours.insert(name);
  const std::vector<std::string> lines = absl::StrSplit(*output, '\n', absl::SkipEmpty());
  const std::set<std::string> theirs(lines.begin(), lines.end());
  EXPECT_EQ(ours, theirs);
  EXPECT_GT(ours.size(), roots.size() * 3);
}

}  // namespace
}  // namespace selector
