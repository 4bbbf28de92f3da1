#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "repository-snapshot-format/writer.hpp"

// Synthetic snapshot files for tests, fuzzing seeds and benchmarks: CRAN-,
// Bioconductor- and PyPI-shaped records with keyed snapshot arrays (newest
// first), deleted elements and growing lists of archived versions. The same
// options always give the same bytes.
namespace synth {

enum class Shape { kCran, kBioconductor, kPyPI };

struct Options {
  Shape shape = Shape::kCran;
  std::int64_t packages = 100;  // records, in ascending name order
  std::int64_t snapshots = 10;  // checkpoints of the repository; a package joins at one of them
  std::uint64_t seed = 1;
  std::int64_t version = 1;  // the file format version
};

// Writes the whole file to the sink, one record at a time.
core::Status Generate(const Options& options, rsfformat::Sink& sink);

// "cran", "bioconductor" or "pypi".
core::Result<Shape> ParseShape(std::string_view name);

}  // namespace synth
