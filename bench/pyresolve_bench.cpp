// Python resolution: Resolve for a jupyter-sized and an airflow-sized
// requirement set over generated PyPI-shaped universes of matching shape, per
// target and over the 30 cells of `get pypi`'s default matrix, beside pip's
// offline resolver (`pip install --dry-run --report`) on the same releases as
// wheels behind a local simple index, in the same run.
//
// Usage: pyresolve_bench [--dir DIR] [--repeat N] [--no-pip]
// The snapshot files are generated into DIR (default /dev/shm/pyresolve-bench).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Python resolution beside pip");
  std::string dir = "/dev/shm/pyresolve-bench";
  int repeat = 5;
  bool no_pip = false;
  app.add_option("--dir", dir, "where the snapshot files are generated");
  app.add_option("--repeat", repeat, "runs per figure (the median is shown)");
  app.add_flag("--no-pip", no_pip, "leave pip out");
  CLI11_PARSE(app, argc, argv);

  const std::vector<Scenario> scenarios = {
      {"jupyter-sized",
       {.seed = 7, .projects = 180, .max_deps = 4, .reach = 30, .platform_wheel_percent = 0},
       6},
      {"airflow-sized",
       {.seed = 8, .projects = 450, .max_deps = 5, .reach = 40, .platform_wheel_percent = 0},
       30},
  };
  // The per-target comparison runs on the interpreter pip itself runs on, so
  // that pip's markers (which follow the running interpreter) agree.
  const std::string pip_python = "3.11";
  const std::string pip_cell = "linux:glibc2.17:x86_64";

  fmt::print("{:<15} {:>8} {:>9} {:>11} {:>11} {:>13} {:>10} {:>9}\n", "set", "pinned", "releases",
             "cold cell s", "warm cell s", "30 cells s", "pip s", "pip/cold");
  for (const Scenario& s : scenarios) {
    const pyresolver::testing::Projects universe = pyresolver::testing::GenerateUniverse(s.shape);
    std::size_t releases = 0;
    for (const auto& [name, versions] : universe) releases += versions.size();
    const std::vector<std::string> lines =
        pyresolver::testing::GenerateRoots(universe, s.shape.seed, s.roots, false);
    std::vector<pypkg::requirement::Requirement> roots;
    for (const std::string& line : lines) roots.push_back(*pypkg::requirement::Parse(line));
    const fs::path path = fs::path(dir) / (s.name + ".rsf");
    fs::create_directories(dir);
    if (auto st = pyresolver::testing::WriteCompleteSnapshot(path, universe); !st) {
      fmt::print(stderr, "{}\n", st.error());
      return 1;
    }

    const Options one = cellOptions(pip_python, pip_cell);
    std::size_t pinned = 0;
    std::vector<double> cold, warm, matrix;
    int unsolvable_cells = 0;
    for (int i = 0; i < repeat; ++i) {
      // Cold: a fresh index, as the first cell of a run sees it.
      const Opened fresh = open(path);
      auto t = Clock::now();
      pinned = resolveOrExit(roots, *fresh.index, one, s.name);
      cold.push_back(seconds(t));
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
      auto answers = pyresolver::testing::AskPip(universe, {lines}, pip_python, "manylinux_2_17_x86_64");
      if (!answers || !answers->front().error.empty()) {
        fmt::print(stderr, "pip: {}\n", answers ? answers->front().error : answers.error().message());
        return 1;
      }
      pip = answers->front().seconds;
      fmt::print(stderr, "{}: pip pinned {} projects, Resolve {}\n", s.name,
                 answers->front().installed.size(), pinned);
    }
    fmt::print("{:<15} {:>8} {:>9} {:>11.4f} {:>11.4f} {:>13.3f} {:>10.2f} {:>9.0f}\n", s.name, pinned,
               releases, median(cold), median(warm), median(matrix), pip, pip / median(cold));
    if (unsolvable_cells > 0) fmt::print("  ({} of 30 cells proved unsolvable)\n", unsolvable_cells);
  }
  return 0;
}
