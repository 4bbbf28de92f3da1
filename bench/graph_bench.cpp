// The package graph on a CRAN-shaped file: loading at 2 threads and at all
// threads (time and peak RSS, each load in a child process of its own), then
// the closure of 50 roots at every snapshot, run concurrently, against R's
// tools::package_dependencies doing the same closures per snapshot.
//
//   graph_bench [--packages 20000] [--snapshots 1000] [--roots 50] [--r-every 1] [--threads N] [--no-r]
//
// R takes minutes per hundred snapshots of a file this size: --r-every N has it
// do the closures at every N-th snapshot only, compared with the graph's
// closures at the same snapshots and with its whole run. The graph and R run
// on --threads threads and processes (default: one per processor).
//
// Target: the graph, load and the closures R does, at least 10 times faster
// than R's closures alone (R's start-up and reading of its table not counted),
// in wall time. Exits with status 1 when the target is missed, a closure
// fails, the name counts disagree or R does not run (--no-r checks no target).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "child_run.hpp"
#include "graph/repo_graph.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "testsupport/rhistory/rhistory.hpp"

namespace {

using benchrun::loadAverage;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr double kTarget = 10;  // the graph's speed-up over R

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct LoadFigures {
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_mib = 0;
};

// Wall and CPU time of a piece of work, and the number of names it found.
struct Figures {
  double seconds = 0;
  double cpu_seconds = 0;
  long long names = 0;

  Figures operator+(const Figures& other) const {
    return {seconds + other.seconds, cpu_seconds + other.cpu_seconds, names + other.names};
  }
};

// Started at construction; Done() gives the figures since.
class Measure {
 public:
  Measure() : start_(Clock::now()), cpu_start_(cpuSeconds()) {}
  Figures Done(long long names) const { return {secondsSince(start_), cpuSeconds() - cpu_start_, names}; }

 private:
  Clock::time_point start_;
  double cpu_start_;
};

// Loads the file in a child process; its time and its own peak RSS.
LoadFigures loadInChild(const std::filesystem::path& path, int threads) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    const auto start = Clock::now();
    const double cpu_start = cpuSeconds();
    auto graph = rsfgraph::CRANSource{.threads = threads}.BuildRepoGraphFromFile(path);
    double figures[3] = {secondsSince(start), cpuSeconds() - cpu_start, 0};
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    figures[2] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!graph) figures[0] = -1;
    if (::write(pipe_fds[1], figures, sizeof figures) != sizeof figures) ::_exit(1);
    ::_exit(0);
  }
  double figures[3] = {-1, 0, 0};
  if (::read(pipe_fds[0], figures, sizeof figures) != sizeof figures) figures[0] = -1;
  ::waitpid(child, nullptr, 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  if (figures[0] < 0) throw std::runtime_error("the load failed");
  return {figures[0], figures[1], figures[2]};
}

constexpr std::string_view kRScript = R"(
args <- commandArgs(trailingOnly = TRUE)
roots <- readLines(args[2])
snapshots <- as.integer(strsplit(args[3], ",")[[1]])
closure <- function(s) {
  rows <- rows_at(s)
  deps <- tools::package_dependencies(roots, db = rows, which = c("Depends", "Imports", "LinkingTo"),
                                      recursive = TRUE)
  names <- union(intersect(roots, rownames(rows)), unlist(deps, use.names = FALSE))
  length(setdiff(names, "R"))
}
start <- Sys.time()
cpu_start <- proc.time()
sizes <- parallel::mclapply(snapshots, closure, mc.cores = as.integer(args[4]))
seconds <- as.numeric(difftime(Sys.time(), start, units = "secs"))
cpu <- proc.time() - cpu_start
cat(seconds, sum(unlist(sizes)), sum(cpu[c(1, 2, 4, 5)], na.rm = TRUE), "\n")
)";

}  // namespace

template <>
struct fmt::formatter<Figures> : fmt::formatter<std::string_view> {
  auto format(const Figures& figures, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{:.2f} s ({:.2f} CPU s)", figures.seconds, figures.cpu_seconds);
  }
};

int main(int argc, char** argv) {
  CLI::App app("package graph benchmark");
  std::int64_t packages = 20000;
  std::int64_t snapshots = 1000;
  std::int64_t roots_count = 50;
  std::int64_t r_every = 1;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool no_r = false;
  app.add_option("--packages", packages);
  app.add_option("--snapshots", snapshots);
  app.add_option("--roots", roots_count);
  app.add_option("--r-every", r_every, "R does the closures at every N-th snapshot only")->check(CLI::PositiveNumber);
  app.add_option("--threads", threads, "threads of the graph's closures and R's processes (default: all)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--no-r", no_r, "skip the comparison with R (checks no target)");
  CLI11_PARSE(app, argc, argv);

  const auto dir = std::filesystem::temp_directory_path();
  const auto rsf_path = dir / fmt::format("graph-bench-{}.rsf", ::getpid());
  const auto table_path = dir / fmt::format("graph-bench-{}.tsv", ::getpid());
  const auto roots_path = dir / fmt::format("graph-bench-{}.roots", ::getpid());
  const auto script_path = dir / fmt::format("graph-bench-{}.R", ::getpid());
  if (auto generated = rhistory::Generate({.packages = packages, .snapshots = snapshots}, rsf_path, table_path);
      !generated) {
    fmt::print(stderr, "{}\n", generated.error().message());
    return 1;
  }
  fmt::print("file: {} packages over {} snapshots, {:.1f} MiB; {} threads; load average {:.1f}\n", packages,
             snapshots, static_cast<double>(std::filesystem::file_size(rsf_path)) / (1 << 20), threads,
             loadAverage());

  for (const int load_threads : {2, threads}) {
    const LoadFigures load = loadInChild(rsf_path, load_threads);
    fmt::print("load at {} threads: {:.2f} s ({:.2f} CPU s), peak RSS {:.0f} MiB\n", load_threads,
               load.seconds, load.cpu_seconds, load.peak_mib);
  }

  // End to end: load, then the closure of the roots at every snapshot on all threads.
  const Measure load;
  auto loaded = rsfgraph::CRANSource{.threads = threads}.BuildRepoGraphFromFile(rsf_path);
  if (!loaded) {
    fmt::print(stderr, "{}\n", loaded.error().message());
    return 1;
  }
  const Figures load_figures = load.Done(0);
  const auto& graph = **loaded;
  const auto source = graph.Sources().at(1);
  // The roots: every (packages / roots)-th of the newest half, which all have dependencies to follow.
  std::vector<std::string> roots;
  for (std::int64_t i = 0; i < roots_count; ++i) roots.push_back(rhistory::PackageName(packages / 2 + i * (packages / 2) / roots_count));

  // The closures at the given snapshots on all threads, and the number of names
  // they hold. A closure that fails ends the benchmark: its work would be missing
  // from the figures.
  auto closures = [&](const std::vector<std::int64_t>& at) {
    std::vector<std::int64_t> sizes(at.size());
    std::vector<std::optional<core::Error>> failures(at.size());
    std::atomic<std::size_t> next = 0;
    const Measure run;
    {
      std::vector<std::jthread> workers;
      for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&] {
          for (std::size_t i; (i = next++) < at.size();) {
            const graph::SourceSnapshot pins[] = {{source, graph::ToSnapshot(rhistory::SnapshotKey(at[i])), 1}};
            auto closure = graph.TransitiveReqsMultiAgnostic(roots, true, graph::ClosureOptions(), pins);
            if (!closure) {
              failures[i] = closure.error();
              continue;
            }
            for (const auto& entry : *closure) sizes[i] += entry.Meta.Name != "R";
          }
        });
      }
    }
    const Figures figures = run.Done(std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0}));
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (failures[i]) {
        fmt::print(stderr, "graph_bench: the closure at snapshot {} failed: {}\n", at[i],
                   failures[i]->message());
        std::exit(1);
      }
    }
    return figures;
  };
  std::vector<std::int64_t> every_snapshot(static_cast<std::size_t>(snapshots));
  std::iota(every_snapshot.begin(), every_snapshot.end(), 0);
  std::vector<std::int64_t> sampled;
  for (std::int64_t s = 0; s < snapshots; s += r_every) sampled.push_back(s);

  const Figures all_closures = closures(every_snapshot);
  const Figures graph_all = load_figures + all_closures;
  fmt::print("graph: load {} + {} closures of {} roots {} = {} end to end ({} names)\n", load_figures,
             snapshots, roots_count, all_closures, graph_all, all_closures.names);
  const Figures sampled_closures = closures(sampled);
  const Figures graph_sampled = load_figures + sampled_closures;
  fmt::print("graph: load {} + the {} closures R does {} = {} ({} names)\n", load_figures, sampled.size(),
             sampled_closures, graph_sampled, sampled_closures.names);

  bool ok = true;
  if (no_r) {
    fmt::print("no comparison with R: no target checked\n");
  } else {
    std::ofstream(roots_path) << fmt::format("{}\n", fmt::join(roots, "\n"));
    std::ofstream(script_path) << rhistory::kRTableReader << kRScript;
    const std::string command =
        fmt::format("Rscript --vanilla {} {} {} {} {}", script_path.string(), table_path.string(),
                    roots_path.string(), fmt::join(sampled, ","), threads);
    std::FILE* r = ::popen(command.c_str(), "r");
    char line[256] = {};
    const bool ran = r != nullptr && std::fgets(line, sizeof line, r) != nullptr;
    const bool exited = r != nullptr && ::pclose(r) == 0;
    Figures r_figures;
    if (ran && exited &&
        std::sscanf(line, "%lf %lld %lf", &r_figures.seconds, &r_figures.names, &r_figures.cpu_seconds) ==
            3) {
      const double speedup = r_figures.seconds / graph_sampled.seconds;
      const bool agree = r_figures.names == sampled_closures.names;
      fmt::print("R: {} closures on {} processes {} ({} names)\n", sampled.size(), threads, r_figures,
                 r_figures.names);
      fmt::print(
          "graph, load and the same closures: {:.1f}x faster than R's closures alone ({:.1f}x in CPU time); "
          "names {}\n",
          speedup, r_figures.cpu_seconds / graph_sampled.cpu_seconds, agree ? "agree" : "DIFFER");
      fmt::print("graph, load and all {} closures: {:.1f}x faster than R's {} closures alone ({:.1f}x in CPU time)\n",
                 snapshots, r_figures.seconds / graph_all.seconds, sampled.size(),
                 r_figures.cpu_seconds / graph_all.cpu_seconds);
      fmt::print("graph {:.1f}x R, target {:.0f}x: {}\n", speedup, kTarget,
                 speedup >= kTarget ? "met" : "MISSED");
      ok = agree && speedup >= kTarget;
    } else {
      fmt::print("FAILED: R did not run (is r-base-core installed?); no figure to compare with\n");
      ok = false;
    }
  }
  fmt::print("load average at the end {:.1f}\n", loadAverage());
  for (const auto& path : {rsf_path, table_path, roots_path, script_path}) std::filesystem::remove(path);
  return ok ? 0 : 1;
}
