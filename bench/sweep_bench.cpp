// The closure sweep of get cran --file-in on a CRAN-shaped file: the graph
// loaded and the closure of 50 roots swept over every snapshot (rounds until no
// new name), at 2 threads and at all threads, each run a process of its own for
// its own peak RSS; beside it, in the same run, R's tools::package_dependencies
// computing the per-snapshot closures of the same roots.
//
//   sweep_bench [--packages 20000] [--snapshots 1000] [--roots 50] [--r-every 10] [--no-r]
//
// R takes over a second per snapshot of a file this size: --r-every N has it
// do every N-th snapshot only, and its time is also given scaled to all.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <CLI/CLI.hpp>

#include "cmd/zelv-offline-downloader/selector/closure.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "testsupport/rhistory/rhistory.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a child process did: its wall time, peak RSS and exit status.
struct Child {
  double seconds = 0;
  double peak_mib = 0;
  bool ok = false;
  std::string output;
};

// Runs a program to its end; its standard output, time and peak RSS.
Child run(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  Child result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  result.seconds = secondsSince(start);
  return result;
}

std::vector<std::string> rootNames(std::int64_t packages, std::int64_t count) {
  // Every (packages / count)-th of the newest half, which all have dependencies to follow.
  std::vector<std::string> roots;
  for (std::int64_t i = 0; i < count; ++i)
    roots.push_back(rhistory::PackageName(packages / 2 + i * (packages / 2) / count));
  return roots;
}

// The child: loads the file and sweeps; prints "<load s> <sweep s> <names> <warnings>".
int sweep(const std::string& path, int threads, const std::vector<std::string>& roots) {
  const auto start = Clock::now();
  auto graph = rsfgraph::CRANSource{.threads = threads}.BuildRepoGraphFromFile(path);
  if (!graph) return 1;
  const double load = secondsSince(start);
  const auto sweep_start = Clock::now();
  auto snapshots = (*graph)->AllSnapshots(1);
  if (!snapshots) return 1;
  std::vector<selector::RequestedPackage> requested;
  for (const std::string& root : roots) requested.push_back({root, selector::defaultDepTypes()});
  auto swept = selector::SweepClosureNames({}, **graph, requested, *snapshots, threads);
  if (!swept) return 1;
  fmt::print("{} {} {} {}\n", load, secondsSince(sweep_start), swept->Closure.size(), swept->Warnings.size());
  return 0;
}

constexpr std::string_view kRScript = R"(
args <- commandArgs(trailingOnly = TRUE)
roots <- readLines(args[2])
snapshots <- as.integer(strsplit(args[3], ",")[[1]])
closure <- function(s) {
  rows <- rows_at(s)
  deps <- tools::package_dependencies(roots, db = rows, which = c("Depends", "Imports", "LinkingTo"),
                                      recursive = TRUE)
  intersect(union(roots, unlist(deps, use.names = FALSE)), rownames(rows))
}
start <- Sys.time()
found <- unique(unlist(parallel::mclapply(snapshots, closure, mc.cores = parallel::detectCores())))
cat(as.numeric(difftime(Sys.time(), start, units = "secs")), length(found), "\n")
)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("closure sweep benchmark");
  std::int64_t packages = 20000;
  std::int64_t snapshots = 1000;
  std::int64_t roots_count = 50;
  std::int64_t r_every = 10;
  bool no_r = false;
  std::string child_file;
  int child_threads = 0;
  app.add_option("--packages", packages);
  app.add_option("--snapshots", snapshots);
  app.add_option("--roots", roots_count);
  app.add_option("--r-every", r_every, "R does the closures at every N-th snapshot only")
      ->check(CLI::PositiveNumber);
  app.add_flag("--no-r", no_r, "skip the comparison with R");
  app.add_option("--child-file", child_file)->group("");
  app.add_option("--child-threads", child_threads)->group("");
  CLI11_PARSE(app, argc, argv);
  const std::vector<std::string> roots = rootNames(packages, roots_count);
  if (!child_file.empty()) return sweep(child_file, child_threads, roots);

  const auto dir = std::filesystem::temp_directory_path();
  const auto base = dir / fmt::format("sweep-bench-{}", ::getpid());
  const std::string rsf = base.string() + ".rsf", table = base.string() + ".tsv",
                    roots_file = base.string() + ".roots", script = base.string() + ".R";
  if (auto generated = rhistory::Generate({.packages = packages, .snapshots = snapshots}, rsf, table);
      !generated) {
    fmt::print(stderr, "{}\n", generated.error().message());
    return 1;
  }
  fmt::print("file: {} packages over {} snapshots, {:.1f} MiB; {} roots\n", packages, snapshots,
             static_cast<double>(std::filesystem::file_size(rsf)) / (1 << 20), roots_count);

  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (const int threads : {2, all}) {
    const Child child =
        run({"/proc/self/exe", "--packages", std::to_string(packages), "--roots", std::to_string(roots_count),
             "--child-file", rsf, "--child-threads", std::to_string(threads)});
    double load = 0, swept = 0;
    long names = 0, warnings = 0;
    if (!child.ok ||
        std::sscanf(child.output.c_str(), "%lf %lf %ld %ld", &load, &swept, &names, &warnings) != 4) {
      fmt::print("sweep at {} threads failed\n", threads);
      continue;
    }
    fmt::print(
        "ours at {} threads: load {:.2f} s + sweep {:.2f} s = {:.2f} s in all, peak RSS {:.0f} MiB "
        "({} names, {} warnings)\n",
        threads, load, swept, child.seconds, child.peak_mib, names, warnings);
  }

  if (!no_r) {
    std::vector<std::string> days;
    for (std::int64_t s = 0; s < snapshots; s += r_every) days.push_back(std::to_string(s));
    std::ofstream(roots_file) << fmt::format("{}\n", fmt::join(roots, "\n"));
    std::ofstream(script) << rhistory::kRTableReader << kRScript;
    const Child r =
        run({"Rscript", "--vanilla", script, table, roots_file, fmt::format("{}", fmt::join(days, ","))});
    double seconds = 0;
    long names = 0;
    if (r.ok && std::sscanf(r.output.c_str(), "%lf %ld", &seconds, &names) == 2) {
      fmt::print(
          "R on all {} cores: {} per-snapshot closures (every {}th) {:.2f} s ({:.2f} s in all with start-up "
          "and "
          "reading the table), peak RSS {:.0f} MiB ({} names in their union); scaled to all {} snapshots: "
          "{:.0f} s\n",
          all, days.size(), r_every, seconds, r.seconds, r.peak_mib, names, snapshots,
          seconds * static_cast<double>(snapshots) / static_cast<double>(days.size()));
    } else {
      fmt::print("R did not run (is r-base-core installed?)\n");
    }
  }
  for (const std::string& path : {rsf, table, roots_file, script}) std::filesystem::remove(path);
  return 0;
}
