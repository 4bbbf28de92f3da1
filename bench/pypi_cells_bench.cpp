// The resolution step of `get pypi`: about 20 roots pulling in about 150
// projects, resolved over the 30 cells of the default matrix from a generated
// PyPI snapshot file, in ms per cell. Beside it, in the same run, the same 30
// cells resolved by calling the resolver directly, which is the floor of the
// step's own work (variants, per-cell targets, union and warnings).
//
// Usage: pypi_cells_bench [--dir DIR] [--repeat N]
// The snapshot file is generated into DIR (default /dev/shm/pypi-cells-bench).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cmd/zelv-offline-downloader/pypiresolution/resolve_requirements.hpp"
#include "pyresolve/union.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/pypirsf/file.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"
#include "pyresolver/testing/universe.hpp"
#include "python-packaging/extras/extras.hpp"
#include "python-packaging/requirement/requirement.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class T>
T orExit(core::Result<T> result, std::string_view what) {
  if (!result) {
    fmt::print(stderr, "{}: {}\n", what, result.error());
    std::exit(1);
  }
  return *std::move(result);
}

struct Opened {
  std::unique_ptr<pyresolver::pypirsf::File> file;
  std::unique_ptr<pyresolver::index::RSFIndex> index;
};

Opened open(const fs::path& path) {
  auto file = orExit(pyresolver::pypirsf::File::Open(path), "open");
  auto index = orExit(pyresolver::index::RSFIndex::New(file.get(), "bench"), "index");
  return {std::move(file), std::move(index)};
}

// The requested packages as the requirements file reader gives them: canonical
// names, no extras, a marked line kept as a root line.
requirements::Requirements requested(const std::vector<std::string>& lines) {
  requirements::Requirements reqs;
  for (const auto& line : lines) {
    auto parsed = orExit(pypkg::requirement::Parse(line), line);
    auto name = pypkg::extras::Normalize(parsed.Name);
    requirements::Requirement req{.Name = name, .Specs = parsed.Specifiers.String()};
    if (!parsed.Marker.IsEmpty())
      req.RootLines.push_back({.Specs = req.Specs, .Extras = {}, .Marker = parsed.Marker});
    reqs.emplace(name, std::move(req));
  }
  return reqs;
}

double millis(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("get pypi's resolution over the default matrix");
  std::string dir = "/dev/shm/pypi-cells-bench";
  int repeat = 5;
  app.add_option("--dir", dir, "where the snapshot file is generated");
  app.add_option("--repeat", repeat, "runs per figure (the median is shown)");
  CLI11_PARSE(app, argc, argv);

  const pyresolver::testing::UniverseShape shape{
      .seed = 11, .projects = 220, .max_deps = 4, .reach = 30, .platform_wheel_percent = 0};
  const auto universe = pyresolver::testing::GenerateUniverse(shape);
  const auto lines = pyresolver::testing::GenerateRoots(universe, shape.seed, 20, /*exact_pins=*/false);
  const auto reqs = requested(lines);
  const fs::path path = fs::path(dir) / "pypi.rsf";
  fs::create_directories(dir);
  if (auto st = pyresolver::testing::WriteCompleteSnapshot(path, universe); !st) {
    fmt::print(stderr, "{}\n", st.error());
    return 1;
  }
  const auto& matrix = pyresolve::DefaultMatrix();
  const auto cells = requirements::Cells(matrix);

  std::size_t pinned = 0;
  std::size_t warnings = 0;
  double per_cell = 0;
  std::vector<double> step_cold, step_warm, direct;
  for (int i = 0; i < repeat; ++i) {
    // Cold: a fresh index, as a run of `get pypi` opens it.
    const Opened fresh = open(path);
    auto t = Clock::now();
    auto outcome =
        pypiresolution::resolvePyPIRequirements(context::Context(), reqs, matrix, *fresh.index, {}, false);
    step_cold.push_back(millis(t) / static_cast<double>(cells.size()));
    if (!outcome.pins) {
      fmt::print(stderr, "{}\n", outcome.pins.error());
      return 1;
    }
    pinned = outcome.pins->size();
    warnings = outcome.warnings.size();

    t = Clock::now();
    auto again =
        pypiresolution::resolvePyPIRequirements(context::Context(), reqs, matrix, *fresh.index, {}, false);
    step_warm.push_back(millis(t) / static_cast<double>(cells.size()));

    // The resolver alone over the same cells, from a fresh index too.
    const Opened other = open(path);
    const auto adapted = orExit(pyresolve::AdaptRequirements(reqs), "adapt");
    t = Clock::now();
    std::size_t cell_pins = 0;
    for (const auto& cell : cells) {
      auto result = pyresolve::resolveCell(context::Context(), adapted, cell, "", *other.index);
      if (result.Err) {
        fmt::print(stderr, "{}\n", *result.Err);
        return 1;
      }
      cell_pins += result.Pinned.size();
    }
    direct.push_back(millis(t) / static_cast<double>(cells.size()));
    per_cell = static_cast<double>(cell_pins) / static_cast<double>(cells.size());
  }

  std::size_t releases = 0;
  for (const auto& [name, versions] : universe) releases += versions.size();
  fmt::print(
      "{} roots, {:.0f} projects pinned per cell, {} in the union of {} cells ({} projects, {} releases in "
      "the "
      "snapshot), {} warnings\n",
      reqs.size(), per_cell, pinned, cells.size(), universe.size(), releases, warnings);
  fmt::print("{:<34} {:>10}\n", "median of " + std::to_string(repeat) + " runs", "ms per cell");
  fmt::print("{:<34} {:>10.2f}\n", "resolution step, fresh index", median(step_cold));
  fmt::print("{:<34} {:>10.2f}\n", "resolution step, warm index", median(step_warm));
  fmt::print("{:<34} {:>10.2f}\n", "resolveCell alone, fresh index", median(direct));
  return 0;
}
