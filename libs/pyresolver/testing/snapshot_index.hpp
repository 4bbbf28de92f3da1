#pragma once

// Test support: projects written as a PyPI snapshot file and opened as an RSF
// index. Include from tests only (it reports through GoogleTest).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/testing/matchers.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/pypirsf/file.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"

namespace pyresolver::testing {

// A snapshot file of the records in a directory of its own, opened as an RSF index.
class SnapshotIndex {
 public:
  SnapshotIndex(const std::string& name, const std::vector<Record>& records)
      : dir_(std::filesystem::path(::testing::TempDir()) / name) {
    std::filesystem::create_directories(dir_);
    EXPECT_OK(WriteSnapshot(dir_ / "pypi.rsf", records));
    auto file = pypirsf::File::Open(dir_ / "pypi.rsf");
    EXPECT_OK(file);
    file_ = *std::move(file);
    auto index = index::RSFIndex::New(file_.get(), "test");
    EXPECT_OK(index);
    index_ = *std::move(index);
  }
  ~SnapshotIndex() { std::filesystem::remove_all(dir_); }
  SnapshotIndex(const SnapshotIndex&) = delete;
  SnapshotIndex& operator=(const SnapshotIndex&) = delete;

  const index::RSFIndex& Index() const { return *index_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<pypirsf::File> file_;
  std::unique_ptr<index::RSFIndex> index_;
};

}  // namespace pyresolver::testing
