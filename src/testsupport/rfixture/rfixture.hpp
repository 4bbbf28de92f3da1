#pragma once

// Small CRAN and Bioconductor snapshot files for tests: records written with
// this program's writer to a temporary file, and the package graph loaded from
// there.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "graph/repo_graph.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "rsf/types/records.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "util/hash.hpp"
#include "util/plain_version.hpp"

namespace rsfgraph::testing {

// A snapshot and a version from their text, for tables of expectations.
inline graph::Snapshot S(std::string_view text) {
  return graph::ToSnapshot(text);
}
inline util::Version R(std::string_view text) {
  return util::ParseNewVersion(text).value();
}

// A package file: its version, DESCRIPTION fields ("Imports: b\nLinkingTo: Rcpp"),
// own R requirement ("R (>= 4.0)") and path; its checksum is made from name-free
// parts, so give distinct paths to files that must differ.
inline rsftypes::CheckpointPackageSnippet File(std::string version, std::string fields = "",
                                               std::string rdep = "", std::string path = "") {
  rsftypes::CheckpointPackageSnippet file;
  if (path.empty()) path = fmt::format("src/contrib/{}.tar.gz", version);
  util::Sha256Hasher hasher;
  hasher.Update(path);
  hasher.Update(fields);
  file.Sha256SumOriginal = fmt::format("{:02x}", fmt::join(hasher.Finish(), ""));
  file.Sha256SumRewritten = file.Sha256SumOriginal;
  file.Summary = "A package";
  file.Version = std::move(version);
  file.RDep = std::move(rdep);
  file.Path = std::move(path);
  file.FieldSetHash = std::string(32, '0');
  file.FieldSetData = fmt::format("Title: T\n{}\nLicense: MIT + file LICENSE\n", fields);
  return file;
}

// The state of a package at a snapshot ("20240101").
inline rsftypes::FullManifestSnapshot At(std::string key,
                                         std::vector<rsftypes::CheckpointPackageSnippet> files,
                                         std::vector<std::string> archived = {}) {
  rsftypes::FullManifestSnapshot element{"", std::move(key), false, std::move(files), {}};
  for (std::string& version : archived) element.Archived.push_back({std::move(version), 100, 1700000000});
  return element;
}
// Removed at the snapshot.
inline rsftypes::FullManifestSnapshot Removed(std::string key) {
  return {"", std::move(key), true, {}, {}};
}

// A record with its elements in any order; files need them newest first.
template <class Record = rsftypes::FullPackageRecord>
Record Package(std::string name, std::vector<rsftypes::FullManifestSnapshot> elements,
               std::string repo = "") {
  std::ranges::sort(elements, [](const auto& a, const auto& b) { return a.Snapshot > b.Snapshot; });
  Record record;
  record.Name = std::move(name);
  record.Snapshots = std::move(elements);
  if constexpr (requires { record.Repo; }) record.Repo = std::move(repo);
  return record;
}

// A snapshot file in the temporary directory, removed with the object.
class TempFile {
 public:
  template <class Record>
  explicit TempFile(const std::vector<Record>& records) : path_(NewPath()) {
    auto sink = rsfformat::FileSink::Create(path_);
    EXPECT_TRUE(sink.has_value());
    rsfformat::Writer<Record> writer(*sink, 1);
    for (const Record& record : records) EXPECT_TRUE(writer.WriteObject(record).has_value());
    EXPECT_TRUE(sink->Close().has_value());
  }
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  // A name of its own in the temporary directory.
  static std::filesystem::path NewPath();

  std::filesystem::path path_;
};

// The graph of a CRAN file made of the records.
std::shared_ptr<graph::RepoGraphR> Load(const std::vector<rsftypes::FullPackageRecord>& records,
                                        int threads = 0);

// The combined graph of a Bioconductor file (source 1) and a CRAN file (source 2).
std::shared_ptr<graph::RepoGraphR> LoadBioc(const std::vector<rsftypes::FullPackageRecordWithRepo>& bioc,
                                            const std::vector<rsftypes::FullPackageRecord>& cran);

}  // namespace rsfgraph::testing
