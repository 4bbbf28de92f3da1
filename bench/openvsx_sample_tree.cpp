// Writes a generated OpenVSX mirror into a directory, as the sync service lays
// it out: one checkpoint of <extensions> extensions of two versions each, the
// newer one with builds for three platforms on every third extension; every
// second extension depends on the one before it, and the last one is an
// extension pack that bundles the first two.
//
// Usage: openvsx_sample_tree <dir> [--extensions 20]

#include <string>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "testsupport/fakesync/openvsx_tree.hpp"
#include "tree_writer.hpp"

int main(int argc, char** argv) {
  CLI::App app("Writes a generated OpenVSX mirror into a directory.");
  std::string dir;
  int count = 20;
  app.add_option("dir", dir)->required();
  app.add_option("--extensions", count)->check(CLI::Range(3, 999));
  CLI11_PARSE(app, argc, argv);

  std::vector<fakesync::VSXExtension> extensions;
  for (int e = 0; e < count; ++e) {
    fakesync::VSXVersion newer{.version = "1.1.0", .timestamp_micro = 1717200000000000};
    fakesync::VSXVersion older{.version = "1.0.0", .timestamp_micro = 1714500000000000};
    if (e % 3 == 0) newer.platforms = {"linux-x64", "win32-x64", "darwin-arm64"};
    if (e % 2 == 1) newer.dependencies = older.dependencies = {fmt::format("demo.ext{:03d}", e - 1)};
    if (e == count - 1) newer.bundled = {"demo.ext000", "demo.ext001"};
    extensions.push_back({.ns = "demo", .name = fmt::format("ext{:03d}", e), .versions = {newer, older}});
  }
  fakesync::WriteOpenVSXTree("20240601", extensions, WriteBelow(dir));
  return 0;
}
