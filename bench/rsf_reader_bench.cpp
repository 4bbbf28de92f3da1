// The typed CRAN reader over a generated CRAN-shaped snapshot file of about
// 1 GiB, side by side with `cat FILE > /dev/null` on the same file (page cache
// warm): the parallel all-snapshot stream with archived versions at 2 threads
// and at --threads threads (default: the stream's own, one per usable
// processor but the consumer's), and the sequential
// stream. Every run is a process of its own, started the same way for both
// sides (posix_spawn, no shell: `cat` itself, and this program with --once)
// and timed from the start to reaping, so that each figure comes with that
// run's peak resident memory; the configurations take turns round by round
// and the medians are printed.
//   rsf_reader_bench [--size-mib N] [--threads N] [--runs N] [--file FILE]
//   rsf_reader_bench --file FILE --once THREADS
// With --file, an existing CRAN file is measured instead (and kept). --once
// reads it once in this process (0 threads: the sequential stream) and prints
// the tally, for instruction counts under valgrind --tool=callgrind.
//
// Target: the parallel stream at --threads threads within 2 times `cat`.
// Exits with status 1 when it is missed.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "child_run.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/reader/open.hpp"
#include "rsf_bench_file.hpp"

namespace {

using benchrun::CatComparison;
using benchrun::loadAverage;
using benchrun::median;
using benchrun::timeRounds;

constexpr double kTarget = 2;  // the parallel stream's time, in times `cat`'s

[[noreturn]] void die(const core::Error& err) {
  fmt::print(stderr, "rsf_reader_bench: {}\n", err.message());
  std::exit(1);
}

// What a stream delivered, so that no work can be skipped.
struct Tally {
  std::int64_t values = 0;
  std::int64_t files = 0;
  std::int64_t archived = 0;
  std::int64_t bytes = 0;
};

// Reads every package at every snapshot with its archived versions; `threads`
// 0 is the sequential stream.
Tally readAll(const std::string& path, int threads) {
  auto settings = rsf::OpenSnapshotFile(path);
  if (!settings) die(settings.error());
  rsf::CRANSnapshotReader reader;
  if (auto init = reader.Init(*std::move(settings)); !init) die(init.error());
  auto stream = threads == 0 ? reader.PackagesAllSnapshotsWithArchived(1)
                             : reader.PackagesAllSnapshotsParallelWithArchived(1, threads);
  Tally tally;
  while (auto value = stream.Next()) {
    ++tally.values;
    tally.files += static_cast<std::int64_t>(value->Package.Files.size());
    tally.archived += static_cast<std::int64_t>(value->Package.ArchivedVersionsRSF.size());
    for (const rsf::FileView& file : value->Package.Files)
      tally.bytes += static_cast<std::int64_t>(file.FieldSetData.size());
  }
  if (auto err = stream.Err(); !err) die(err.error());
  return tally;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("The typed snapshot reader beside cat");
  std::int64_t size_mib = 1024;
  int runs = 5;
  int threads = rsf::CRANSnapshotReader::ParallelThreads(0);
  std::string existing;
  std::optional<int> once;
  app.add_option("--size-mib", size_mib, "approximate file size");
  app.add_option("--threads", threads, "threads of the parallel stream (default: one per usable processor but the consumer's)")
      ->check(CLI::PositiveNumber);
  app.add_option("--once", once, "read --file once with this many threads (0: sequentially) and stop");
  app.add_option("--runs", runs, "runs of each configuration (the median is shown)")
      ->check(CLI::PositiveNumber);
  app.add_option("--file", existing, "measure this CRAN snapshot file instead of a generated one");
  CLI11_PARSE(app, argc, argv);

  if (once) {
    const Tally tally = readAll(existing, *once);
    fmt::print("values {}, files {}, archived versions {}, field-set bytes {}\n", tally.values, tally.files,
               tally.archived, tally.bytes);
    return 0;
  }
  std::filesystem::path path = existing;
  if (existing.empty()) {
    auto generated = rsfbench::GenerateCranFile(size_mib, "rsf-reader-bench");
    if (!generated) die(generated.error());
    path = *generated;
  }
  const double mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  fmt::print("file: {} ({:.1f} MiB), {} processors, parallel stream at {} threads, load average {:.1f}\n",
             path.string(), mib, std::thread::hardware_concurrency(), threads, loadAverage());

  std::vector<CatComparison> configs{{"cat FILE > /dev/null", -1},
                              {"typed reader, parallel, 2 threads", 2},
                              {fmt::format("typed reader, parallel, {} threads", threads), threads},
                              {"typed reader, sequential", 0}};
  const std::optional<std::string> tally = timeRounds(configs, path.string(), runs);
  if (!tally) die(core::Error("the streams disagree"));
  if (existing.empty()) {
    std::filesystem::remove(path);
  }

  fmt::print("{}load average at the end {:.1f}\n", *tally, loadAverage());
  fmt::print("{:<36} {:>8} {:>8} {:>7} {:>9} {:>10}\n", "median of runs", "seconds", "MiB/s", "x cat",
             "cpu s", "peak MiB");
  const double cat = median(configs[0].seconds);
  for (const CatComparison& config : configs) {
    const double time = median(config.seconds);
    fmt::print("{:<36} {:>8.3f} {:>8.0f} {:>7.2f} {:>9.3f} {:>10.0f}\n", config.name, time, mib / time,
               time / cat, median(config.cpu), median(config.peaks));
  }
  const double parallel = median(configs[2].seconds) / cat;
  const bool met = parallel <= kTarget;
  fmt::print("parallel stream at {} threads {:.2f} x cat, target {:.0f}: {}\n", threads, parallel, kTarget,
             met ? "met" : "MISSED");
  return met ? 0 : 1;
}
