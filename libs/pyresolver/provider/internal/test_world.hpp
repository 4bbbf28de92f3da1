#pragma once

// Test support for the provider's tests: snapshot files behind an RSF index,
// and one Linux CPython 3.11 target.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/testing/matchers.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/provider/provider.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"

namespace pyresolver::provider {

using Projects = std::map<std::string, std::map<std::string, testing::Release>>;

struct WorldOptions {
  bool tags_complete = false;
  bool yanks_captured = false;
};

// One record per project, the first carrying the dictionaries, and with yanks
// captured an empty yank history.
inline std::vector<testing::Record> ProjectRecords(const Projects& projects, WorldOptions options = {}) {
  std::vector<testing::Record> records;
  for (const auto& [name, versions] : projects) {
    const bool first = records.empty();
    records.push_back({name, "\x02" + testing::Body(versions), first ? testing::DepsDict({}, "") : "",
                       first && options.tags_complete ? std::string("\x01\x01", 2) : ""});
  }
  if (options.yanks_captured) {
    records.push_back({std::string(pypirsf::kYankHistoryRecord), std::string("\x02\x01\x01\x00", 4), "", ""});
  }
  return records;
}

// A snapshot file of the records in a directory of its own, opened as an RSF index.
class SnapshotIndex {
 public:
  SnapshotIndex(const std::string& name, const std::vector<testing::Record>& records)
      : dir_(std::filesystem::path(::testing::TempDir()) / name) {
    std::filesystem::create_directories(dir_);
    EXPECT_OK(testing::WriteSnapshot(dir_ / "pypi.rsf", records));
    auto file = pypirsf::File::Open(dir_ / "pypi.rsf");
    EXPECT_OK(file);
    file_ = *std::move(file);
    auto index = index::RSFIndex::New(file_.get(), "test");
    EXPECT_OK(index);
    index_ = *std::move(index);
  }
  ~SnapshotIndex() { std::filesystem::remove_all(dir_); }

  const index::RSFIndex& Index() const { return *index_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<pypirsf::File> file_;
  std::unique_ptr<index::RSFIndex> index_;
};

// CPython 3.11.4 on x86_64 Linux, with the root requirements.
inline Options LinuxTarget(std::initializer_list<std::string_view> root) {
  Options o;
  o.Environment = {.OsName = "posix",
                   .SysPlatform = "linux",
                   .PlatformMachine = "x86_64",
                   .PlatformPythonImplementation = "CPython",
                   .PlatformSystem = "Linux",
                   .PythonVersion = "3.11",
                   .PythonFullVersion = "3.11.4",
                   .ImplementationName = "cpython",
                   .ImplementationVersion = "3.11.4"};
  o.PythonVersion = *pypkg::version::Parse("3.11.4");
  for (const std::string_view line : root) {
    auto r = pypkg::requirement::Parse(line);
    EXPECT_OK(r);
    if (r) o.Requirements.push_back(*std::move(r));
  }
  return o;
}

// The wheel tags that target runs, glibc 2.17 and later.
inline std::shared_ptr<const pypkg::tags::Matcher> LinuxMatcher() {
  auto matcher = pypkg::tags::Target{.Implementation = "cp",
                                     .PyMajor = 3,
                                     .PyMinor = 11,
                                     .OS = "linux",
                                     .Arch = "x86_64",
                                     .Libc = "glibc",
                                     .LibcMajor = 2,
                                     .LibcMinor = 17}
                     .Compile();
  EXPECT_OK(matcher);
  return matcher ? *matcher : nullptr;
}

}  // namespace pyresolver::provider
