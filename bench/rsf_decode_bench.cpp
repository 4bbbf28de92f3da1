// Decodes every record of a generated CRAN-shaped snapshot file of about 1 GiB,
// sequentially and in parallel, beside `cat FILE > /dev/null` on the same file
// with the page cache warm, and prints the times, their ratios and the peak
// memory. The file is generated into the temporary directory and removed.
//   rsf_decode_bench [--size-mib N] [--threads N] [--runs N] [--file FILE]
// With --file, an existing CRAN file is measured instead (and kept).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "repository-snapshot-format/decode.hpp"
#include "rsf_bench_file.hpp"
#include "rsf/types/records.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using rsftypes::FullPackageRecord;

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

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class Fn>
double median(int runs, Fn fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    times.push_back(seconds(Clock::now() - start));
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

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
  if (threads <= 1) {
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
  int runs = 3;
  std::string existing;
  app.add_option("--size-mib", size_mib, "approximate file size");
  app.add_option("--threads", threads, "threads of the parallel decode");
  app.add_option("--runs", runs, "timed runs of each step (the median is shown)");
  app.add_option("--file", existing, "measure this CRAN snapshot file instead of a generated one");
  CLI11_PARSE(app, argc, argv);

  std::filesystem::path path = existing;
  if (existing.empty()) {
    auto generated = rsfbench::GenerateCranFile(size_mib, "rsf-decode-bench");
    if (!generated) die(generated.error());
    path = *generated;
  }
  const auto file_size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  fmt::print("file: {} ({:.1f} MiB)\n", path.string(), static_cast<double>(file_size) / (1 << 20));

  const std::string cat = fmt::format("cat '{}' > /dev/null", path.string());
  if (std::system(cat.c_str()) != 0) die(core::Error("cat failed"));  // warms the page cache
  const double cat_time = median(runs, [&] {
    if (std::system(cat.c_str()) != 0) die(core::Error("cat failed"));
  });
  Tally sequential, parallel;
  const double sequential_time = median(runs, [&] { sequential = decode(path, 1); });
  const double parallel_time = median(runs, [&] { parallel = decode(path, threads); });
  if (existing.empty()) {
    std::filesystem::remove(path);
  }

  if (parallel.records != sequential.records || parallel.elements != sequential.elements ||
      parallel.bytes != sequential.bytes) {
    die(core::Error("sequential and parallel decoding disagree"));
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  const double mib = static_cast<double>(file_size) / (1 << 20);

  fmt::print("records {}, snapshot elements {}, files {}\n", sequential.records, sequential.elements,
             sequential.files);
  fmt::print("{:<34} {:>8} {:>10} {:>10}\n", "step (median of runs)", "seconds", "MiB/s", "x cat");
  const auto row = [&](std::string_view name, double time) {
    fmt::print("{:<34} {:>8.3f} {:>10.0f} {:>10.2f}\n", name, time, mib / time, time / cat_time);
  };
  row("cat FILE > /dev/null", cat_time);
  row("decode, sequential", sequential_time);
  row(fmt::format("decode, parallel ({} threads)", threads), parallel_time);
  fmt::print("peak memory {:.0f} MiB; limit file size + 256 MiB = {:.0f} MiB: {}\n", peak_mib, mib + 256,
             peak_mib < mib + 256 ? "within" : "EXCEEDED");
  fmt::print("parallel decode {:.2f} x cat; target 4: {}\n", parallel_time / cat_time,
             parallel_time <= 4 * cat_time ? "met" : "MISSED");
  return 0;
}
