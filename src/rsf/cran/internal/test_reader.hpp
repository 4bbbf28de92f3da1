#pragma once

// Small snapshot files and readers of them for this module's tests.

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rsf/internal/testfiles/testfiles.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/reader/name_cache.hpp"
#include "rsf/types/name_matcher.hpp"
#include "rsf/types/records.hpp"

namespace rsf::testing {

struct Options {
  bool index = true;  // build the record index over "name"
  bool hasRepo = false;
  std::string pin = {};
  std::string snapshot = {};
  std::chrono::nanoseconds delay{0};
  std::string variant = {};
  std::string sha256 = {};
  std::shared_ptr<SnapshotNameCache> cache = {};
};

// A reader of the file `bytes`.
std::unique_ptr<CRANSnapshotReader> OpenCran(std::string_view bytes, Options options = {});

// The Bioconductor file of the snapshot readers' seed corpus: 2142 bytes, with
// the records of pkg0000000 at offset 265 and of pkg0000001 at offset 1203.
std::string BiocSeed();

// A file of a package: its version and path, the rest made from them.
rsftypes::CheckpointPackageSnippet File(std::string version, std::string path = "src/a.tar.gz");
// A snapshots element at `key` holding files, or marked deleted (no files).
rsftypes::FullManifestSnapshot Element(std::string key, std::vector<rsftypes::CheckpointPackageSnippet> files,
                                       std::vector<rsftypes::CheckpointPackageArchived> archived = {});
rsftypes::FullManifestSnapshot Deleted(std::string key);

// Names one record exactly.
class ExactName final : public rsftypes::NameMatcher {
 public:
  explicit ExactName(std::string name) : name_(std::move(name)) {}
  bool Match(std::string_view name) const override { return name == name_; }
  std::string String() const override { return name_; }

 private:
  std::string name_;
};
std::shared_ptr<const rsftypes::NameMatcher> Named(std::string name);

// The versions of the files of a record, in order.
std::vector<std::string> Versions(const RPackageView& record);

}  // namespace rsf::testing

namespace rsf {
void PrintTo(const RPackageView& record, std::ostream* os);
void PrintTo(const WithSnapshot& value, std::ostream* os);
}  // namespace rsf
