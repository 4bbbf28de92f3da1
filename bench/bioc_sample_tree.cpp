// Writes a generated Bioconductor mirror into a directory, as the sync service
// lays it out: the release version 3.19 (two snapshots, R 4.4) and the devel
// version 3.20 (one snapshot, R 4.5), each of <packages> packages with one
// release per snapshot. Every tenth package lives in data/annotation and every
// tenth but one in data/experiment, the others in the software repository;
// every second imports the one before it, and every fifth also imports the
// package of its number in the sample CRAN tree (cran_sample_tree), so a
// Bioconductor plan meets CRAN dependencies.
//
// Usage: bioc_sample_tree <dir> [--packages 20]

#include <string>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "testsupport/fakesync/bioc_tree.hpp"
#include "tree_writer.hpp"

namespace {

fakesync::BiocVersionTree version(std::string name, std::string r_version, std::vector<std::string> snapshots,
                                  int packages, int minor) {
  fakesync::BiocVersionTree tree{.version = std::move(name),
                                 .r_version = std::move(r_version),
                                 .snapshots = std::move(snapshots),
                                 .packages = {}};
  for (int p = 0; p < packages; ++p) {
    fakesync::BiocPackage package{.package = {.name = fmt::format("bioc{:03d}", p), .versions = {}}};
    package.repo = p % 10 == 0 ? "data/annotation" : p % 10 == 9 ? "data/experiment" : "bioc";
    std::vector<std::string> imports;
    if (p % 2 == 1) imports.push_back(fmt::format("bioc{:03d}", p - 1));
    if (p % 5 == 4) imports.push_back(fmt::format("pkg{:05d}", p));
    for (std::size_t s = 0; s < tree.snapshots.size(); ++s) {
      package.package.versions.push_back(
          {.version = fmt::format("1.{}.{}", minor, s), .published = tree.snapshots[s], .imports = imports});
    }
    tree.packages.push_back(std::move(package));
  }
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Writes a generated Bioconductor mirror into a directory.");
  std::string dir;
  int packages = 20;
  app.add_option("dir", dir)->required();
  app.add_option("--packages", packages)->check(CLI::Range(1, 999));
  CLI11_PARSE(app, argc, argv);

  fakesync::BiocTree tree{.major = "2024.10", .versions = {}};
  fakesync::BiocVersionTree release = version("3.19", "4.4", {"20240501", "20240601"}, packages, 38);
  release.release = true;
  fakesync::BiocVersionTree devel = version("3.20", "4.5", {"20240801"}, packages, 39);
  devel.devel = true;
  tree.versions = {std::move(release), std::move(devel)};
  fakesync::WriteBiocTree(tree, WriteBelow(dir));
  return 0;
}
