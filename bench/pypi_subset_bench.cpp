// The two halves of a narrowed get pypi run at scale.
//
// Subset: a generated PyPI-shaped snapshot file of about 1 GiB, read by the
// subset reader keeping 50 and 500 projects spread over the file (half of
// them with a specifier), side by side with `cat FILE > /dev/null` (page cache
// warm). Each run is a child process of its own, timed from start to exit,
// with its CPU time, peak resident memory and the file pages it touched
// (minor faults); the configurations take turns round by round and the
// medians are printed.
//
// Narrowing: 1,000 catalogues of 200 releases of 30 files each (wheels for
// the usual platforms and a source distribution; every odd catalogue shares one file in ten with
// the catalogue before), narrowed to two target cells with a specifier that
// keeps half the releases, then repaired: the time per catalogue and per file.
//   pypi_subset_bench [--size-mib N] [--runs N] [--catalogues N]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "child_run.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_catalog.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_subset.hpp"
#include "repository-snapshot-format/decode.hpp"
#include "rsf_bench_file.hpp"

namespace {

using benchrun::catRun;
using benchrun::inChild;
using benchrun::loadAverage;
using benchrun::median;
using benchrun::Run;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const core::Error& err) {
  fmt::print(stderr, "pypi_subset_bench: {}\n", err.message());
  std::exit(1);
}

class Discard final : public getter::Command {
 public:
  void Println(std::string_view) override {}
};

std::int64_t countRecords(const std::filesystem::path& path) {
  auto file = rsfformat::MappedFile::Open(path);
  if (!file) die(file.error());
  auto header = rsfformat::ReadHeader(file->bytes());
  if (!header) die(header.error());
  auto ranges = rsfformat::SplitRecords(file->bytes(), header->first_record, 1);
  if (!ranges) die(ranges.error());
  return ranges->empty() ? 0 : ranges->front().records;
}

// `count` projects spread evenly over the file's `records`, every other one
// with a specifier.
requirements::Requirements keptProjects(std::int64_t count, std::int64_t records) {
  requirements::Requirements kept;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string name = fmt::format("project-{:07}", i * records / count);
    kept[name] = {.Name = name, .Specs = i % 2 == 0 ? "" : ">=0.5"};
  }
  return kept;
}

// Reads the subset of `keep` projects of the file once and prints how many
// elements it kept.
int subsetOnce(const std::string& path, std::int64_t keep, std::int64_t file_records) {
  Discard output;
  auto records = cmd::fullManifestSnapshots(path, keptProjects(keep, file_records), output, false);
  if (!records) die(records.error());
  std::int64_t elements = 0;
  for (const auto& record : *records) elements += static_cast<std::int64_t>(record.Snapshots.size());
  // The private memory still held, with the kept records, once the file is unmapped.
  std::ifstream status("/proc/self/status");
  std::int64_t anon_kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:")) anon_kib = std::stoll(line.substr(8));
  }
  fmt::print("{} {}\n", elements, anon_kib);
  return 0;
}

// The subset read in a fresh process of this program, so that its peak memory
// is its own.
Run subsetRun(const std::string& path, std::int64_t keep, std::int64_t records, std::string& said) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) die(core::Error("pipe failed"));
  Run run = inChild([&] {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    const std::string keep_text = std::to_string(keep);
    const std::string records_text = std::to_string(records);
    ::execl("/proc/self/exe", "pypi_subset_bench", "--file", path.c_str(), "--once", keep_text.c_str(),
            "--records", records_text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  });
  ::close(pipe_fds[1]);
  char text[64] = {};
  const ssize_t got = ::read(pipe_fds[0], text, sizeof text - 1);
  ::close(pipe_fds[0]);
  said.assign(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  return run;
}

void benchSubset(std::int64_t size_mib, int runs) {
  auto generated = rsfbench::GenerateFile(synth::Shape::kPyPI, size_mib, "pypi-subset-bench");
  if (!generated) die(generated.error());
  const std::string path = generated->string();
  const double mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  const std::int64_t records = countRecords(path);
  fmt::print("subset: {} ({:.1f} MiB, {} projects), load average {:.1f}\n", path, mib, records,
             loadAverage());

  struct Config {
    std::string name;
    std::int64_t keep = 0;  // 0: cat
    std::vector<double> seconds{}, cpu{}, peaks{}, touched{};
    std::string said{};  // the kept elements and the private memory (KiB) at the end of the last run
  };
  std::vector<Config> configs{
      {"cat FILE > /dev/null", 0}, {"subset keeping 50 projects", 50}, {"subset keeping 500 projects", 500}};
  catRun(path);  // warms the page cache
  for (int round = 0; round < runs; ++round) {
    for (Config& config : configs) {
      const Run run = config.keep == 0 ? catRun(path) : subsetRun(path, config.keep, records, config.said);
      config.seconds.push_back(run.seconds);
      config.cpu.push_back(run.cpu_seconds);
      config.peaks.push_back(run.peak_mib);
      config.touched.push_back(static_cast<double>(run.minor_faults) * 4096 / (1 << 20));
    }
  }
  std::filesystem::remove(path);
  fmt::print("load average at the end {:.1f}\n", loadAverage());
  fmt::print("{:<30} {:>8} {:>7} {:>8} {:>9} {:>12}\n", "median of runs", "seconds", "x cat", "cpu s",
             "peak MiB", "touched MiB");
  const double cat = median(configs[0].seconds);
  for (const Config& config : configs) {
    const double time = median(config.seconds);
    fmt::print("{:<30} {:>8.3f} {:>7.2f} {:>8.3f} {:>9.0f} {:>12.0f}\n", config.name, time, time / cat,
               median(config.cpu), median(config.peaks), median(config.touched));
  }
  for (const Config& config : configs) {
    if (config.keep > 0)
      fmt::print("{}: kept elements and private KiB at the end: {}", config.name, config.said);
  }
}

// Catalogue `index`: 200 releases "1.<r>" of 30 files, wheels over the
// usual interpreters and platforms and one source distribution.
storetypes::PyPIPackageJSONRecord catalogue(int index, int releases) {
  static constexpr std::string_view kPlatforms[] = {"manylinux_2_17_x86_64.manylinux2014_x86_64",
                                                    "manylinux_2_17_aarch64",
                                                    "musllinux_1_2_x86_64",
                                                    "macosx_11_0_arm64",
                                                    "macosx_10_9_x86_64",
                                                    "win_amd64",
                                                    "win32"};
  static constexpr std::string_view kPythons[] = {"cp310", "cp311", "cp312", "cp313"};
  storetypes::PyPIPackageJSONRecord record;
  record.Info.emplace();
  record.Info->Version = fmt::format("1.{}", releases - 1);
  auto& all = record.Releases.emplace();
  for (int r = 0; r < releases; ++r) {
    const std::string version = fmt::format("1.{}", r);
    record.ReleasesOrder.push_back(version);
    auto& files = all[version];
    for (int f = 0; f < 30; ++f) {
      storetypes::PyPIDistributionRecord& file = files.emplace_back();
      file.Filename = f == 29 ? fmt::format("project{}-{}.tar.gz", index, version)
                              : fmt::format("project{}-{}-{}-{}-{}.whl", index, version, kPythons[f % 4],
                                            kPythons[f % 4], kPlatforms[f % 7]);
      // In every odd catalogue, one file in ten is the same file as in the
      // catalogue before.
      const int owner = f % 10 == 0 ? index - index % 2 : index;
      file.Digests["sha256"] = fmt::format("{:032x}{:016x}{:016x}", owner, r, f);
    }
  }
  std::ranges::reverse(record.ReleasesOrder);
  return record;
}

void benchNarrowing(int catalogues) {
  auto filter = cmd::newPyPIFileFilter(
      {{"python", {"3.12"}}, {"platform", {"linux:glibc2.17:x86_64", "macos:12:arm64"}}});
  if (!filter) die(filter.error());
  cmd::pypiNarrowingState state;
  Discard output;
  Clock::duration spent{};
  std::clock_t cpu_spent = 0;
  std::int64_t downloads = 0;
  for (int i = 0; i < catalogues; ++i) {
    storetypes::PyPIPackageJSONRecord record = catalogue(i, 200);
    const auto start = Clock::now();
    const std::clock_t cpu_start = std::clock();
    auto narrowed =
        cmd::narrowPyPICatalog(record, fmt::format("project{}", i), ">=1.100", *filter, state, output, true);
    if (!narrowed) die(narrowed.error());
    if (narrowed->changed) cmd::repairRewrittenPyPICatalog(record);
    spent += Clock::now() - start;
    cpu_spent += std::clock() - cpu_start;
    downloads += static_cast<std::int64_t>(narrowed->downloads.size());
  }
  const double seconds = std::chrono::duration<double>(spent).count();
  fmt::print("narrowing: {} catalogues x 200 releases x 30 files, load average {:.1f}\n", catalogues,
             loadAverage());
  fmt::print("files considered {}, skipped by the filter {}, scheduled {}\n", state.considered, state.skipped,
             downloads);
  const double cpu = static_cast<double>(cpu_spent) / CLOCKS_PER_SEC;
  const double files = catalogues * 200.0 * 30;
  fmt::print(
      "narrow + repair: {:.3f} s in all ({:.3f} cpu s), {:.0f} us per catalogue ({:.0f} cpu us), {:.0f} ns "
      "per file listed ({:.0f} cpu ns)\n",
      seconds, cpu, seconds * 1e6 / catalogues, cpu * 1e6 / catalogues, seconds * 1e9 / files,
      cpu * 1e9 / files);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("get pypi's subset reader beside cat, and catalogue narrowing");
  std::int64_t size_mib = 1024;
  int runs = 5;
  int catalogues = 1000;
  std::string file;
  std::int64_t once = 0;
  std::int64_t records = 0;
  app.add_option("--size-mib", size_mib, "approximate snapshot file size");
  app.add_option("--runs", runs, "runs of each subset configuration (the median is shown)");
  app.add_option("--catalogues", catalogues, "catalogues to narrow");
  app.add_option("--file", file, "with --once: the PyPI snapshot file to read");
  app.add_option("--once", once, "read the subset of this many projects of --file once and stop");
  app.add_option("--records", records, "with --once: the number of records of --file");
  CLI11_PARSE(app, argc, argv);
  if (once > 0) return subsetOnce(file, once, records);
  benchNarrowing(catalogues);
  benchSubset(size_mib, runs);
  return 0;
}
