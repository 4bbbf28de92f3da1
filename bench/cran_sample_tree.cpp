// Writes a generated CRAN mirror into a directory, as the sync service lays it
// out: <packages> packages of <versions> versions each at three checkpoints
// (all but the last two versions predate the first checkpoint and stand
// archived there; every second package imports the one before it), the binary
// index and binaries of each --cells platform key, the built-in platform
// catalogue as the distributions file, the system requirements and the
// vulnerability data. Sources are 4 to 64 KiB with content of their own, or
// short texts with --small. Prints the number of source files.
//
// Usage: cran_sample_tree <dir> [--packages 2000] [--versions 10] [--cells 4.5-jammy,...] [--small]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "distros/distro_list.hpp"
#include "testsupport/fakesync/cran_tree.hpp"
#include "util/hash.hpp"

int main(int argc, char** argv) {
  CLI::App app("Writes a generated CRAN mirror into a directory.");
  std::string dir;
  int packages = 2000;
  int versions = 10;
  std::vector<std::string> cells;
  bool small = false;
  app.add_option("dir", dir)->required();
  app.add_option("--packages", packages)->check(CLI::PositiveNumber);
  app.add_option("--versions", versions)->check(CLI::Range(3, 1000));
  app.add_option("--cells", cells)->delimiter(',');
  app.add_flag("--small", small);
  CLI11_PARSE(app, argc, argv);

  fakesync::CRANTree tree{.major = "2024.06", .snapshots = {"20240101", "20240201", "20240301"}, .packages = {}};
  std::size_t sources = 0;
  for (int p = 0; p < packages; ++p) {
    fakesync::CRANPackage package{.name = fmt::format("pkg{:05d}", p), .versions = {}};
    for (int v = 0; v < versions; ++v) {
      const int step = v - (versions - 3);
      const std::string published = step <= 0 ? "20230101" : tree.snapshots[static_cast<std::size_t>(step)];
      const std::size_t bytes =
          small ? 0 : 4096 + (static_cast<std::size_t>(p) * 104729 + static_cast<std::size_t>(v) * 7919) % 61441;
      std::vector<std::string> imports;
      if (p % 2 == 1) imports.push_back(fmt::format("pkg{:05d}", p - 1));
      package.versions.push_back(
          {.version = fmt::format("1.{}", v), .published = published, .imports = imports, .source_bytes = bytes});
      ++sources;
    }
    tree.packages.push_back(std::move(package));
  }
  for (const std::string& key : cells) {
    fakesync::CRANBinaryCell cell{.key = key, .ashes = {}};
    if (key.ends_with("-win")) cell.extension = ".zip";
    for (int p = 0; p < packages; ++p) {
      util::Sha256Hasher hasher;
      hasher.Update(fmt::format("{} pkg{:05d}", key, p));
      cell.ashes.push_back(fmt::format("{:02x}", fmt::join(hasher.Finish(), "")));
    }
    tree.cells.push_back(std::move(cell));
  }
  const fakesync::PutFile put = [&](std::string_view path, std::string_view content) {
    const std::filesystem::path file = std::filesystem::path(dir) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  };
  fakesync::WriteCRANTree(tree, put);
  fakesync::WriteSharedData(put);
  put("distros/v2/distros.json", distros::NewDistroList({"all"})->MarshalJSON());
  std::printf("%zu\n", sources);
  return 0;
}
