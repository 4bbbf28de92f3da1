// Python resolution: Resolve for a jupyter-sized and an airflow-sized
// requirement set over generated PyPI-shaped universes of matching shape, per
// target and over the 30 cells of `get pypi`'s default matrix, beside pip's
// offline resolver (`pip install --dry-run --report`) on the same releases as
// wheels behind a local simple index, in the same run.
//
// Usage: pyresolve_bench [--dir DIR] [--repeat N] [--no-pip]
//        pyresolve_bench --once SNAPSHOT --requirements FILE
// The snapshot files are generated into DIR (default /dev/shm/pyresolve-bench).
// --once opens a snapshot file, resolves the requirements of FILE (one a line)
// for the cell pip is compared on and prints the number of projects pinned.
//
// Target: pip's time at least 50 times the cold cell's per set, both timed the
// same way: pip is a process timed from its start to its exit, so the cold
// cell is this program run with --once, a fresh process that opens the file
// and resolves, timed from its start to its exit; it sets up its heap as the
// program's main() does. Exits with status 1 when a target is missed, or pip
// fails (--no-pip checks no target).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "child_run.hpp"
#include "hugeheap/hugeheap.hpp"
#include "pyresolve/target.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/pypirsf/file.hpp"
#include "pyresolver/resolver/resolver.hpp"
#include "pyresolver/testing/pip.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"
#include "pyresolver/testing/universe.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pyresolver::resolver::Options;
using pyresolver::resolver::Resolve;

constexpr double kTarget = 50;  // pip's time in times the cold cell's

// The cell pip is compared on: the interpreter pip itself runs on, so that
// pip's markers (which follow the running interpreter) agree.
const std::string kPipPython = "3.11";
const std::string kPipCell = "linux:glibc2.17:x86_64";
const std::string kPipPlatform = "manylinux_2_17_x86_64";

// `get pypi`'s default matrix: five Pythons by six platforms.
const std::vector<std::string> kPythons = {"3.10", "3.11", "3.12", "3.13", "3.14"};
const std::vector<std::string> kPlatforms = {"linux:glibc2.17:x86_64", "linux:glibc2.17:arm64",
                                             "macos:12:x86_64",        "macos:12:arm64",
                                             "windows:x86_64",         "windows:arm64"};

struct Scenario {
  std::string name;
  pyresolver::testing::UniverseShape shape;
  int roots;
};

// A cell's options as the PyPI commands fill them.
Options cellOptions(const std::string& python, const std::string& platform) {
  auto target = pyresolve::BuildTarget(python, platform);
  auto matcher = pyresolve::BuildTagMatcher(python, platform);
  if (!target || !matcher) {
    fmt::print(stderr, "bad cell {} {}\n", python, platform);
    std::exit(1);
  }
  Options o;
  o.Environment = target->Environment;
  o.PythonVersion = target->PythonVersion;
  o.WheelTags = pyresolver::provider::WheelTagFilter{*matcher, python + " " + platform};
  o.YankExemptTransitivePins = true;
  return o;
}

struct Opened {
  std::unique_ptr<pyresolver::pypirsf::File> file;
  std::unique_ptr<pyresolver::index::RSFIndex> index;
};

Opened open(const fs::path& path) {
  auto file = pyresolver::pypirsf::File::Open(path);
  if (!file) {
    fmt::print(stderr, "{}\n", file.error());
    std::exit(1);
  }
  auto index = pyresolver::index::RSFIndex::New(file->get(), "bench");
  if (!index) {
    fmt::print(stderr, "{}\n", index.error());
    std::exit(1);
  }
  return {*std::move(file), *std::move(index)};
}

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

using benchrun::median;

std::vector<pypkg::requirement::Requirement> parseRoots(const std::vector<std::string>& lines) {
  std::vector<pypkg::requirement::Requirement> roots;
  for (const std::string& line : lines) roots.push_back(*pypkg::requirement::Parse(line));
  return roots;
}

// Resolves; the number of projects pinned, or none after a proven failure.
std::optional<std::size_t> resolveOrProof(const std::vector<pypkg::requirement::Requirement>& roots,
                                          const pyresolver::index::MetadataIndex& index, const Options& o,
                                          const std::string& label) {
  auto r = Resolve(context::Context(), roots, index, o);
  if (r) return r->Pinned.size();
  if (pyresolver::resolver::AsResolutionError(r.error()) == nullptr) {
    fmt::print(stderr, "{}: {}\n", label, r.error());
    std::exit(1);
  }
  return std::nullopt;
}

// Resolves or exits; the number of projects pinned.
std::size_t resolveOrExit(const std::vector<pypkg::requirement::Requirement>& roots,
                          const pyresolver::index::MetadataIndex& index, const Options& o,
                          const std::string& label) {
  auto r = Resolve(context::Context(), roots, index, o);
  if (!r) {
    fmt::print(stderr, "{}: {}\n", label, r.error());
    std::exit(1);
  }
  return r->Pinned.size();
}

// The cold cell as a process of its own: opens the file, resolves, prints the
// number of projects pinned.
int resolveOnce(const std::string& snapshot, const std::string& requirements) {
  std::vector<std::string> lines;
  std::ifstream in(requirements);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  const Opened fresh = open(snapshot);
  fmt::print("{}\n",
             resolveOrExit(parseRoots(lines), *fresh.index, cellOptions(kPipPython, kPipCell), snapshot));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  hugeheap::Reserve();
  CLI::App app("Python resolution beside pip");
  std::string dir = "/dev/shm/pyresolve-bench";
  int repeat = 5;
  bool no_pip = false;
  std::string once;
  std::string requirements;
  app.add_option("--dir", dir, "where the snapshot files are generated");
  app.add_option("--repeat", repeat, "runs per figure (the median is shown)")->check(CLI::PositiveNumber);
  app.add_flag("--no-pip", no_pip, "leave pip out (checks no target)");
  app.add_option("--once", once, "resolve --requirements over this snapshot file once and stop");
  app.add_option("--requirements", requirements, "with --once: the root requirements, one a line");
  CLI11_PARSE(app, argc, argv);
  if (!once.empty()) return resolveOnce(once, requirements);

  const std::vector<Scenario> scenarios = {
      {"jupyter-sized",
       {.seed = 7, .projects = 180, .max_deps = 4, .reach = 30, .platform_wheel_percent = 0},
       6},
      {"airflow-sized",
       {.seed = 8, .projects = 450, .max_deps = 5, .reach = 40, .platform_wheel_percent = 0},
       30},
  };
  fmt::print("load average {:.1f}\n", benchrun::loadAverage());
  fmt::print("{:<15} {:>8} {:>9} {:>11} {:>11} {:>11} {:>13} {:>10} {:>9}\n", "set", "pinned", "releases",
             "cold proc s", "cold cell s", "warm cell s", "30 cells s", "pip s", "pip/cold");
  const std::string self = benchrun::selfPath();
  bool ok = true;
  for (const Scenario& s : scenarios) {
    const pyresolver::testing::Projects universe = pyresolver::testing::GenerateUniverse(s.shape);
    std::size_t releases = 0;
    for (const auto& [name, versions] : universe) releases += versions.size();
    const std::vector<std::string> lines =
        pyresolver::testing::GenerateRoots(universe, s.shape.seed, s.roots, false);
    const std::vector<pypkg::requirement::Requirement> roots = parseRoots(lines);
    const fs::path path = fs::path(dir) / (s.name + ".rsf");
    const fs::path roots_path = fs::path(dir) / (s.name + ".requirements");
    fs::create_directories(dir);
    if (auto st = pyresolver::testing::WriteCompleteSnapshot(path, universe); !st) {
      fmt::print(stderr, "{}\n", st.error());
      return 1;
    }
    {
      std::ofstream out(roots_path);
      for (const std::string& line : lines) out << line << '\n';
    }

    const Options one = cellOptions(kPipPython, kPipCell);
    std::size_t pinned = 0;
    std::vector<double> process, cold, warm, matrix;
    int unsolvable_cells = 0;
    for (int i = 0; i < repeat; ++i) {
      // The cold cell timed as pip is: a process from its start to its exit.
      std::string said;
      process.push_back(
          benchrun::programRun({self, "--once", path.string(), "--requirements", roots_path.string()}, &said)
              .seconds);
      // Cold: a fresh index, as the first cell of a run sees it.
      const Opened fresh = open(path);
      auto t = Clock::now();
      pinned = resolveOrExit(roots, *fresh.index, one, s.name);
      cold.push_back(seconds(t));
      if (said != fmt::format("{}\n", pinned)) {
        fmt::print(stderr, "{}: the process pinned {} projects, the in-process resolution {}\n", s.name, said,
                   pinned);
        return 1;
      }
      t = Clock::now();
      resolveOrExit(roots, *fresh.index, one, s.name);
      warm.push_back(seconds(t));

      const Opened all = open(path);
      t = Clock::now();
      for (const std::string& python : kPythons) {
        for (const std::string& platform : kPlatforms) {
          const auto cell = resolveOrProof(roots, *all.index, cellOptions(python, platform),
                                           s.name + " " + python + " " + platform);
          if (!cell && i == 0) ++unsolvable_cells;
        }
      }
      matrix.push_back(seconds(t));
    }

    double pip = 0;
    if (!no_pip) {
      // pip as often as the resolver's process, one pip process after another.
      auto answers = pyresolver::testing::AskPip(
          universe, std::vector(static_cast<std::size_t>(repeat), lines), kPipPython, kPipPlatform);
      if (!answers) {
        fmt::print(stderr, "pip: {}\n", answers.error().message());
        return 1;
      }
      std::vector<double> pip_times;
      for (const auto& answer : *answers) {
        if (!answer.error.empty()) {
          fmt::print(stderr, "pip: {}\n", answer.error);
          return 1;
        }
        pip_times.push_back(answer.seconds);
      }
      pip = median(pip_times);
      fmt::print(stderr, "{}: pip pinned {} projects, Resolve {}\n", s.name,
                 answers->front().installed.size(), pinned);
    }
    fmt::print("{:<15} {:>8} {:>9} {:>11.4f} {:>11.4f} {:>11.4f} {:>13.3f} {:>10.2f} {:>9.0f}\n", s.name,
               pinned, releases, median(process), median(cold), median(warm), median(matrix), pip,
               pip / median(process));
    if (unsolvable_cells > 0) fmt::print("  ({} of 30 cells proved unsolvable)\n", unsolvable_cells);
    if (!no_pip) {
      const double ratio = pip / median(process);
      fmt::print("  {}: pip {:.1f}x the cold cell's process, target {:.0f}x: {}\n", s.name, ratio, kTarget,
                 ratio >= kTarget ? "met" : "MISSED");
      ok = ok && ratio >= kTarget;
    }
  }
  fmt::print("load average at the end {:.1f}\n", benchrun::loadAverage());
  if (no_pip) fmt::print("no comparison with pip: no target checked\n");
  return ok ? 0 : 1;
}
