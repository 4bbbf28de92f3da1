// The typed CRAN reader over a generated CRAN-shaped snapshot file of about
// 1 GiB, side by side with `cat FILE > /dev/null` on the same file (page cache
// warm): the parallel all-snapshot stream with archived versions at 2 threads
// and at one thread per processor, and the sequential stream. Every run is a
// child process of its own, timed from start to exit, so that each figure
// comes with that run's peak resident memory; the configurations take turns
// round by round and the medians are printed.
//   rsf_reader_bench [--size-mib N] [--runs N] [--file FILE]
//   rsf_reader_bench --file FILE --once THREADS
// With --file, an existing CRAN file is measured instead (and kept). --once
// reads it once in this process (0 threads: the sequential stream) and prints
// the tally, for instruction counts under valgrind --tool=callgrind.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

using benchrun::catRun;
using benchrun::inChild;
using benchrun::loadAverage;
using benchrun::median;
using benchrun::Run;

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

  bool operator==(const Tally&) const = default;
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

Run readerRun(const std::string& path, int threads, Tally& tally) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) die(core::Error("pipe failed"));
  const Run run = inChild([&] {
    const Tally counted = readAll(path, threads);
    if (::write(pipe_fds[1], &counted, sizeof counted) != sizeof counted) ::_exit(1);
  });
  if (::read(pipe_fds[0], &tally, sizeof tally) != sizeof tally) die(core::Error("no tally from the child"));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("The typed snapshot reader beside cat");
  std::int64_t size_mib = 1024;
  int runs = 5;
  std::string existing;
  std::optional<int> once;
  app.add_option("--size-mib", size_mib, "approximate file size");
  app.add_option("--once", once, "read --file once with this many threads (0: sequentially) and stop");
  app.add_option("--runs", runs, "runs of each configuration (the median is shown)");
  app.add_option("--file", existing, "measure this CRAN snapshot file instead of a generated one");
  CLI11_PARSE(app, argc, argv);

  if (once) {
    const Tally tally = readAll(existing, *once);
    fmt::print("values {}, files {}, archived versions {}\n", tally.values, tally.files, tally.archived);
    return 0;
  }
  std::filesystem::path path = existing;
  if (existing.empty()) {
    auto generated = rsfbench::GenerateCranFile(size_mib, "rsf-reader-bench");
    if (!generated) die(generated.error());
    path = *generated;
  }
  const double mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  fmt::print("file: {} ({:.1f} MiB), {} processors, load average {:.1f}\n", path.string(), mib, processors,
             loadAverage());

  struct Config {
    std::string name;
    int threads;  // -1: cat; 0: the sequential stream
    std::vector<double> seconds, cpu, peaks;
  };
  std::vector<Config> configs{
      {"cat FILE > /dev/null", -1, {}, {}, {}},
      {"typed reader, parallel, 2 threads", 2, {}, {}, {}},
      {fmt::format("typed reader, parallel, {} threads", processors), processors, {}, {}, {}},
      {"typed reader, sequential", 0, {}, {}, {}}};
  catRun(path.string());  // warms the page cache
  std::optional<Tally> first;
  for (int round = 0; round < runs; ++round) {
    for (Config& config : configs) {
      Tally tally;
      const Run run =
          config.threads < 0 ? catRun(path.string()) : readerRun(path.string(), config.threads, tally);
      if (config.threads >= 0) {
        if (!first) first = tally;
        if (tally != *first) die(core::Error("the streams disagree"));
      }
      config.seconds.push_back(run.seconds);
      config.cpu.push_back(run.cpu_seconds);
      config.peaks.push_back(run.peak_mib);
    }
  }
  if (existing.empty()) {
    std::filesystem::remove(path);
  }

  fmt::print("values {}, files {}, archived versions {}; load average at the end {:.1f}\n", first->values,
             first->files, first->archived, loadAverage());
  fmt::print("{:<36} {:>8} {:>8} {:>7} {:>9} {:>10}\n", "median of runs", "seconds", "MiB/s", "x cat",
             "cpu s", "peak MiB");
  const double cat = median(configs[0].seconds);
  for (const Config& config : configs) {
    const double time = median(config.seconds);
    fmt::print("{:<36} {:>8.3f} {:>8.0f} {:>7.2f} {:>9.3f} {:>10.0f}\n", config.name, time, mib / time,
               time / cat, median(config.cpu), median(config.peaks));
  }
  const double parallel = median(configs[2].seconds);
  fmt::print("parallel decode at {} threads {:.2f} x cat; target 2: {}\n", processors, parallel / cat,
             parallel <= 2 * cat ? "met" : "MISSED");
  return 0;
}
