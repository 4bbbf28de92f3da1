// Writes a generated PyPI mirror into a directory, as the sync service lays it
// out: <projects> projects of <versions> releases each, one release per
// checkpoint snapshot (every second project requires the one before it), each
// release with an sdist and a pure-Python wheel, plus the distributions file
// and the vulnerability data.
//
// Usage: pypi_sample_tree <dir> [--projects 40] [--versions 3]

#include <filesystem>
#include <fstream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "testsupport/fakesync/pypi_tree.hpp"

int main(int argc, char** argv) {
  CLI::App app("Writes a generated PyPI mirror into a directory.");
  std::string dir;
  int projects = 40;
  int versions = 3;
  app.add_option("dir", dir)->required();
  app.add_option("--projects", projects)->check(CLI::PositiveNumber);
  app.add_option("--versions", versions)->check(CLI::Range(1, 1000));
  CLI11_PARSE(app, argc, argv);

  std::vector<std::string> snapshots;
  for (int v = 0; v < versions; ++v) {
    snapshots.push_back(std::to_string(1700000000 + v * 86400));
  }
  std::vector<fakesync::PyPIProject> tree;
  for (int p = 0; p < projects; ++p) {
    fakesync::PyPIProject project{.name = fmt::format("proj{:05}", p)};
    for (int v = 0; v < versions; ++v) {
      fakesync::PyPIRelease release{.version = fmt::format("1.{}", v), .snapshot = snapshots[v]};
      if (p % 2 == 1) {
        release.requires_dist.push_back(fmt::format("proj{:05}>=1.0", p - 1));
      }
      project.releases.push_back(std::move(release));
    }
    tree.push_back(std::move(project));
  }
  const auto put = [&](std::string_view path, std::string_view content) {
    const std::filesystem::path file = std::filesystem::path(dir) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  };
  fakesync::WriteSharedData(put);
  fakesync::WritePyPITree("1", snapshots, tree, put);
  return 0;
}
