// The PyPI dependency-data reader on a generated snapshot file of about
// 0.5 GiB: Open (time and peak resident memory) and Deps over every project,
// beside `zstd -D dict -d` decoding the same compressed blobs in the same run.
//
// Usage: pypirsf_bench [--dir DIR] [--projects N]
// The file, the dictionary and the blobs (frames back to back) are generated
// into DIR (default /dev/shm/pypirsf-bench) when missing.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "pyresolver/pypirsf/file.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"
#include "repository-snapshot-format/writer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pyresolver::testing::Release;

// A PyPI record as the file lays it out, with the fields the reader skips
// standing in as one filler string of realistic size.
struct BenchRecord {
  // The project's canonical name, written under the field "cname" together with the other five
  // members by rsfformat::Writer.
  std::string cname;
  std::string pname;
  std::string license;  // stands in for every field the reader skips
  std::string deps;
  std::string depsdict;
  std::string tagsdict;

  // Pairs each member with the field name under which generate's rsfformat::Writer<BenchRecord>
  // stores it.
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("cname", &BenchRecord::cname),
                      rsfformat::Field("pname", &BenchRecord::pname),
                      rsfformat::Field("license", &BenchRecord::license),
                      rsfformat::Field("deps", &BenchRecord::deps),
                      rsfformat::Field("depsdict", &BenchRecord::depsdict),
                      rsfformat::Field("tagsdict", &BenchRecord::tagsdict)};
  }
};

// Dependency names drawn at random for each release's requirements.
const std::vector<std::string> kNames = {"numpy",      "requests",          "six",    "urllib3", "attrs",
                                         "packaging",  "typing-extensions", "pyyaml", "click",   "jinja2",
                                         "setuptools", "certifi",           "idna",   "pytest"};
// Wheel tags drawn at random, zero to three per release.
const std::vector<std::string> kTags = {"py3-none-any", "cp311-cp311-manylinux_2_17_x86_64",
                                        "cp312-cp312-win_amd64", "cp310-cp310-macosx_11_0_arm64"};

// Builds one project's dependency body of 1 to 40 releases from the shared generator, so each
// call's output depends on every draw before it and the file only repeats when the calls come in
// the same order.
std::string body(std::mt19937_64& rng, int project) {
  std::map<std::string, Release> versions;
  const int count = 1 + static_cast<int>(rng() % 40);
  for (int v = 0; v < count; ++v) {
    Release r;
    // Zero to seven requirements, such as "six>=12.3", about one in four with a python_version
    // marker appended.
    for (std::uint64_t d = 0, n = rng() % 8; d < n; ++d) {
      r.requires_dist.push_back(fmt::format("{}>={}.{}{}", kNames[rng() % kNames.size()], rng() % 30,
                                            rng() % 20, rng() % 4 == 0 ? "; python_version >= '3.8'" : ""));
    }
    r.requires_python = rng() % 2 == 0 ? ">=3.8" : "";
    r.tags_captured = true;
    for (std::uint64_t t = 0, n = rng() % 4; t < n; ++t) r.wheel_tags.push_back(kTags[rng() % kTags.size()]);
    r.has_sdist = rng() % 2 == 0;
    r.yanked = rng() % 50 == 0;
    // The key is unique per release: for v = 13 and project 9 it is "1.3.2", since only the last
    // part comes from the project.
    versions[fmt::format("{}.{}.{}", v / 10, v % 10, project % 7)] = std::move(r);
  }
  return pyresolver::testing::Body(versions);
}

// Draws 2000 sample bodies first and trains the dictionary on them, then compresses a fresh body
// per project; each frame goes both into the record and, back to back, into blobs.zst, so the
// reader and zstd decode the same bytes.
int generate(const fs::path& dir, int projects) {
  // A fixed seed makes every generation produce the same file.
  std::mt19937_64 rng(20261215);
  std::vector<std::string> samples;
  for (int i = 0; i < 2000; ++i) samples.push_back(body(rng, i));
  const std::string zdict = pyresolver::testing::TrainDictionary(samples);
  std::ofstream(dir / "dict", std::ios::binary) << zdict;
  std::ofstream blobs(dir / "blobs.zst", std::ios::binary);
  auto sink = rsfformat::FileSink::Create(dir / "pypi.rsf");
  // An empty dictionary counts as a failed training; both output files are opened before this
  // check.
  if (!sink || zdict.empty()) return 1;
  rsfformat::Writer<BenchRecord> writer(*sink, 2);
  for (int p = 0; p < projects; ++p) {
    const std::string frame = pyresolver::testing::Compress(body(rng, p), zdict);
    blobs << frame;
    // Fields in order: cname, pname, a 700 to 1099 byte filler, the frame behind a one-byte
    // prefix, the dictionary (carried by project 0 only), and an empty tagsdict.
    BenchRecord record{fmt::format("project-{}", p),
                       fmt::format("Project_{}", p),
                       std::string(700 + rng() % 400, 'x'),
                       "\x01" + frame,
                       p == 0 ? pyresolver::testing::DepsDict({}, zdict) : "",
                       ""};
    if (!writer.WriteObject(record)) return 1;
  }
  // The return value becomes the child's exit status, which main treats as failure when nonzero.
  return sink->Close() ? 0 : 1;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU seconds (user + system) of this process or of its waited-for children:
// other work on the machine inflates wall time far more than these.
double cpuSeconds(int who) {
  // Adds user and system time, with the microsecond parts scaled by 1e6.
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"PyPI dependency-data reader benchmark"};
  std::string dir = "/dev/shm/pypirsf-bench";
  int projects = 420000;
  app.add_option("--dir", dir);
  app.add_option("--projects", projects);
  CLI11_PARSE(app, argc, argv);
  const fs::path root(dir);
  // Generation runs only when pypi.rsf is absent; an existing directory is reused as it stands.
  if (!fs::exists(root / "pypi.rsf")) {
    fs::create_directories(root);
    // Generated in a child, so that this process's peak memory is the reader's own.
    const pid_t child = fork();
    if (child == 0) _exit(generate(root, projects));
    int status = 0;
    // A nonzero status covers both a failing exit and a child killed by a signal.
    if (child < 0 || waitpid(child, &status, 0) < 0 || status != 0) {
      std::fprintf(stderr, "generation failed\n");
      return 1;
    }
  }
  const auto file_size = fs::file_size(root / "pypi.rsf");
  const auto blob_size = fs::file_size(root / "blobs.zst");

  const double open_cpu = cpuSeconds(RUSAGE_SELF);
  const auto open_start = Clock::now();
  auto file = pyresolver::pypirsf::File::Open(root / "pypi.rsf");
  const auto open_time = Clock::now() - open_start;
  if (!file) {
    fmt::print(stderr, "{}\n", file.error());
    return 1;
  }
  rusage usage{};
  // ru_maxrss is in KiB on Linux, hence the division by 1024 for MiB.
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("file: {:.1f} MiB, {} projects; blobs {:.1f} MiB compressed\n", file_size / 1048576.0,
             (*file)->Len(), blob_size / 1048576.0);
  fmt::print(
      "Open: {:.3f} s wall, {:.3f} s CPU, peak RSS {:.1f} MiB (the mapped file's touched pages included)\n",
      seconds(open_time), cpuSeconds(RUSAGE_SELF) - open_cpu, usage.ru_maxrss / 1024.0);

  // The names are listed before the clock starts, so listing is not timed.
  const std::vector<std::string> names = (*file)->Packages();
  std::size_t versions = 0;
  const double deps_cpu = cpuSeconds(RUSAGE_SELF);
  const auto deps_start = Clock::now();
  for (const std::string& name : names) {
    auto deps = (*file)->Deps(name);
    if (!deps) {
      fmt::print(stderr, "{}\n", deps.error());
      return 1;
    }
    versions += deps->size();
  }
  const double deps_wall = seconds(Clock::now() - deps_start);
  // Throughput is per CPU second rather than per wall second, because load from other work
  // inflates wall time.
  const double deps_time = cpuSeconds(RUSAGE_SELF) - deps_cpu;
  fmt::print(
      "Deps, every project: {:.3f} s wall, {:.3f} s CPU: {:.0f} projects/s, {:.1f} MiB/s of compressed "
      "blobs per CPU second, {} versions\n",
      deps_wall, deps_time, names.size() / deps_time, blob_size / 1048576.0 / deps_time, versions);

  const std::string command = fmt::format("zstd -q -D {} -d -c {} > /dev/null", (root / "dict").string(),
                                          (root / "blobs.zst").string());
  // RUSAGE_CHILDREN already holds the generation child's time when it ran, so only the difference
  // taken around std::system, which waits for the shell and zstd, is zstd's.
  const double zstd_cpu = cpuSeconds(RUSAGE_CHILDREN);
  const auto zstd_start = Clock::now();
  // A failing zstd ends the program with status 1 and no message.
  if (std::system(command.c_str()) != 0) return 1;
  const double zstd_wall = seconds(Clock::now() - zstd_start);
  const double zstd_time = cpuSeconds(RUSAGE_CHILDREN) - zstd_cpu;
  fmt::print(
      "zstd -D dict -d, same blobs: {:.3f} s wall, {:.3f} s CPU: {:.1f} MiB/s of compressed blobs per CPU "
      "second\n",
      zstd_wall, zstd_time, blob_size / 1048576.0 / zstd_time);
  return 0;
}
