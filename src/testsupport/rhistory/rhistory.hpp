#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// CRAN-shaped package histories for comparisons with R and for benchmarks: a
// snapshot file and, beside it, the same versions as a table that R reads.
//
// Packages "pkg00000", "pkg00001", ... join over the first nine tenths of the
// daily snapshots (older ones earlier) and get a new version every 20 to 250
// snapshots, some removed for a while; 30% of the versions have a second build
// needing R >= 4.2. Each has up to 8 Imports, sometimes a Depends and a few
// LinkingTo, drawn from lower-numbered packages (mostly the oldest, popular
// ones), which need not exist yet at that snapshot. The same options always
// give the same files.
namespace rhistory {

struct Options {
  std::int64_t packages = 20000;
  std::int64_t snapshots = 1000;
  std::uint64_t seed = 2026;
};

// The snapshot key of day `snapshot` (0 is 2021-01-01), "20210101".
std::string SnapshotKey(std::int64_t snapshot);

// The name of package `index`.
std::string PackageName(std::int64_t index);

// Writes the snapshot file and the table: a header line, then one
// tab-separated line per version that is not removed: name, first snapshot
// (day), the day it ends (exclusive), Depends, Imports, LinkingTo.
core::Status Generate(const Options& options, const std::filesystem::path& rsf_path,
                      const std::filesystem::path& table_path);

// R code that reads the table named by the script's first argument: `db`, a
// character matrix with the columns Package, Depends, Imports and LinkingTo,
// one row per version, and `rows_at(s)`, the rows of the versions available at
// day `s`, named by their packages.
extern const std::string_view kRTableReader;

// Runs `Rscript --vanilla` on the script with the arguments; its standard
// output, or nothing when R is not installed or the script fails.
std::optional<std::string> RunRscript(const std::string& script, const std::vector<std::string>& arguments);

}  // namespace rhistory
