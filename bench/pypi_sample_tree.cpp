// Writes a generated PyPI mirror into a directory, as the sync service lays it
// out: <projects> projects of <versions> releases each, one release per
// checkpoint snapshot, in chains of <chain> projects where each project but the
// first of its chain requires the one before it; plus the distributions file
// and the vulnerability data. Each release has an sdist and a pure-Python
// wheel of one-line content, or with --platform-wheels an sdist and cp310-abi3
// wheels for the six platforms of get pypi's default matrix, all real archives
// of 4 to 40 KiB that pip accepts.
//
// Usage: pypi_sample_tree <dir> [--projects 40] [--versions 3] [--chain 2] [--platform-wheels]

#include <functional>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "testsupport/fakesync/pypi_tree.hpp"
#include "tree_writer.hpp"

namespace {

constexpr std::string_view kPlatforms[] = {"manylinux_2_17_x86_64", "manylinux_2_17_aarch64", "macosx_11_0_x86_64",
                                           "macosx_11_0_arm64",     "win_amd64",              "win_arm64"};

// 4 to 40 KiB, spread by the file name.
std::size_t payloadBytes(std::string_view filename) {
  return 4096 + std::hash<std::string_view>{}(filename) % (36 * 1024);
}

std::vector<fakesync::PyPIFile> platformFiles(std::string_view project, std::string_view version) {
  std::vector<fakesync::PyPIFile> files;
  const auto add = [&](std::string filename) {
    const std::size_t bytes = payloadBytes(filename);
    files.push_back({.filename = std::move(filename), .payload_bytes = bytes});
  };
  add(fmt::format("{}-{}.tar.gz", project, version));
  for (const std::string_view platform : kPlatforms) {
    add(fmt::format("{}-{}-cp310-abi3-{}.whl", project, version, platform));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Writes a generated PyPI mirror into a directory.");
  std::string dir;
  int projects = 40;
  int versions = 3;
  int chain = 2;
  bool platform_wheels = false;
  app.add_option("dir", dir)->required();
  app.add_option("--projects", projects)->check(CLI::PositiveNumber);
  app.add_option("--versions", versions)->check(CLI::Range(1, 1000));
  app.add_option("--chain", chain, "projects per dependency chain")->check(CLI::PositiveNumber);
  app.add_flag("--platform-wheels", platform_wheels, "an sdist and six platform wheels per release, real archives");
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
      if (p % chain != 0) {
        release.requires_dist.push_back(fmt::format("proj{:05}>=1.0", p - 1));
      }
      if (platform_wheels) {
        release.files = platformFiles(project.name, release.version);
      }
      project.releases.push_back(std::move(release));
    }
    tree.push_back(std::move(project));
  }
  const fakesync::PutFile put = WriteBelow(dir);
  fakesync::WriteSharedData(put);
  fakesync::WritePyPITree("1", snapshots, tree, put);
  return 0;
}
