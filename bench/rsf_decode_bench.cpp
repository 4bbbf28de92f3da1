// Decodes every record of a generated CRAN-shaped snapshot file of about 1 GiB,
// in parallel and sequentially, beside `cat FILE > /dev/null` on the same file
// with the page cache warm, and prints the times, their ratios and the peak
// memory. Every run is a process of its own, started the same way for both
// sides (posix_spawn, no shell: `cat` itself, and this program with --once)
// and timed from the start to reaping, so that each side pays its own start-up
// and nothing else; the configurations take turns round by round and the
// medians are printed. The file is generated into the temporary directory and
// removed.
//   rsf_decode_bench [--size-mib N] [--threads N] [--runs N] [--file FILE]
//   rsf_decode_bench --file FILE --once THREADS
// With --file, an existing CRAN file is measured instead (and kept). --once
// decodes it once in this process (0 threads: sequentially) and prints the
// tally, for instruction counts under valgrind --tool=callgrind.
//
// Targets: the parallel decode at --threads threads (default: one per
// processor) within 2 times `cat`; the peak memory of a decode under the file
// size plus 256 MiB. Exits with status 1 when a target is missed.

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
#include "repository-snapshot-format/decode.hpp"
#include "rsf/types/records.hpp"
#include "rsf_bench_file.hpp"

namespace {

using benchrun::CatComparison;
using benchrun::loadAverage;
using benchrun::median;
using benchrun::timeRounds;
using rsftypes::FullPackageRecord;

constexpr double kTarget = 2;                // the parallel decode's time, in times `cat`'s
constexpr double kMemoryAllowanceMiB = 256;  // the peak memory of a decode above the file's size

// What a decode saw, so that no work can be skipped.
struct Tally {
  std::int64_t records = 0;
  std::int64_t elements = 0;
  std::int64_t files = 0;
  std::int64_t bytes = 0;

  void Add(const FullPackageRecord& record) {
    ++records;
    for (const auto& element : record.Snapshots) {
      ++elements;
      files += static_cast<std::int64_t>(element.Files.size());
      for (const auto& file : element.Files) bytes += static_cast<std::int64_t>(file.FieldSetData.size());
    }
  }
  void Add(const Tally& other) {
    records += other.records;
    elements += other.elements;
    files += other.files;
    bytes += other.bytes;
  }
};

[[noreturn]] void die(const core::Error& err) {
  fmt::print(stderr, "rsf_decode_bench: {}\n", err.message());
  std::exit(1);
}

Tally decode(const std::filesystem::path& path, int threads) {
  auto file = rsfformat::MappedFile::Open(path);
  if (!file) die(file.error());
  const std::string_view bytes = file->bytes();
  auto header = rsfformat::ReadHeader(bytes);
  if (!header) die(header.error());
  auto decoder = rsfformat::RecordDecoder<FullPackageRecord>::Compile(header->index, header->version);
  if (!decoder) die(decoder.error());
  if (threads == 0) {
    Tally tally;
    auto status = rsfformat::DecodeRange(*decoder, bytes,
                                         {header->first_record, static_cast<std::int64_t>(bytes.size()), 0},
                                         [&](FullPackageRecord& record) {
                                           tally.Add(record);
                                           return core::Status();
                                         });
    if (!status) die(status.error());
    return tally;
  }
  // One tally per thread, each on cache lines of its own.
  struct alignas(64) ThreadTally {
    Tally tally;
  };
  std::vector<ThreadTally> tallies(static_cast<std::size_t>(threads));
  auto status = rsfformat::DecodeParallel(*decoder, *file, header->first_record, threads,
                                          [&](int thread, FullPackageRecord& record) {
                                            tallies[static_cast<std::size_t>(thread)].tally.Add(record);
                                            return core::Status();
                                          });
  if (!status) die(status.error());
  Tally total;
  for (const ThreadTally& t : tallies) total.Add(t.tally);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Snapshot-file decoding beside cat");
  std::int64_t size_mib = 1024;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int runs = 5;
  std::string existing;
  std::optional<int> once;
  app.add_option("--size-mib", size_mib, "approximate file size");
  app.add_option("--threads", threads, "threads of the parallel decode (default: one per processor)")
      ->check(CLI::PositiveNumber);
  app.add_option("--runs", runs, "runs of each configuration (the median is shown)")
      ->check(CLI::PositiveNumber);
  app.add_option("--file", existing, "measure this CRAN snapshot file instead of a generated one");
  app.add_option("--once", once, "decode --file once with this many threads (0: sequentially) and stop");
  CLI11_PARSE(app, argc, argv);

  if (once) {
    const Tally tally = decode(existing, *once);
    fmt::print("records {}, snapshot elements {}, files {}, field-set bytes {}\n", tally.records,
               tally.elements, tally.files, tally.bytes);
    return 0;
  }
  std::filesystem::path path = existing;
  if (existing.empty()) {
    auto generated = rsfbench::GenerateCranFile(size_mib, "rsf-decode-bench");
    if (!generated) die(generated.error());
    path = *generated;
  }
  const double mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  fmt::print("file: {} ({:.1f} MiB), {} processors, parallel decode at {} threads, load average {:.1f}\n",
             path.string(), mib, std::thread::hardware_concurrency(), threads, loadAverage());

  std::vector<CatComparison> configs{{"cat FILE > /dev/null", -1},
                              {fmt::format("decode, parallel, {} threads", threads), threads},
                              {"decode, sequential", 0}};
  const std::optional<std::string> tally = timeRounds(configs, path.string(), runs);
  if (!tally) die(core::Error("the sequential and the parallel decode disagree"));
  if (existing.empty()) {
    std::filesystem::remove(path);
  }

  fmt::print("{}load average at the end {:.1f}\n", *tally, loadAverage());
  fmt::print("{:<34} {:>8} {:>8} {:>7} {:>9} {:>10}\n", "median of runs", "seconds", "MiB/s", "x cat",
             "cpu s", "peak MiB");
  const double cat = median(configs[0].seconds);
  for (const CatComparison& config : configs) {
    const double time = median(config.seconds);
    fmt::print("{:<34} {:>8.3f} {:>8.0f} {:>7.2f} {:>9.3f} {:>10.0f}\n", config.name, time, mib / time,
               time / cat, median(config.cpu), median(config.peaks));
  }
  const double parallel = median(configs[1].seconds) / cat;
  const double peak = std::max(std::ranges::max(configs[1].peaks), std::ranges::max(configs[2].peaks));
  const bool fast = parallel <= kTarget;
  const bool small = peak < mib + kMemoryAllowanceMiB;
  fmt::print("parallel decode at {} threads {:.2f} x cat, target {:.0f}: {}\n", threads, parallel, kTarget,
             fast ? "met" : "MISSED");
  fmt::print("peak memory of a decode {:.0f} MiB, target under the file size + {:.0f} = {:.0f} MiB: {}\n",
             peak, kMemoryAllowanceMiB, mib + kMemoryAllowanceMiB, small ? "met" : "MISSED");
  return fast && small ? 0 : 1;
}
