/*
 * Tests SnapshotAside against a real temporary directory, starting each time from a full snapshot
 * file and its sidecar. Narrowed() imitates a run that moved them aside and wrote a subset. Each
 * test then commits, restores or breaks a file and checks the whole directory listing, so stray
 * files show up as failures.
 */
#include "cmd/zelv-offline-downloader/rmirror/snapshot_aside.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using core::testing::IsErrorWith;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

class SnapshotAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The contents "full" and "subset" let each check tell which version sits at a path.
    WriteFile(rsf_, "full");
    WriteFile(rsf_ + ".sha256.txt", "full digest");
  }

  // What the directory holds: "name=content".
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      files.push_back(entry.path().filename().string() + "=" + ReadFile(entry.path()));
    }
    return files;
  }

  // A narrowing that wrote the subset, its sidecar and the requirements side file.
  core::Result<SnapshotAside> Narrowed() {
    // Only the named side file is registered. Restore removes it, but not other files.
    auto aside = SnapshotAside::MoveAside(rsf_, {side_file_});
    if (!aside) return aside;
    WriteFile(rsf_, "subset");
    WriteFile(rsf_ + ".sha256.txt", "subset digest");
    WriteFile(side_file_, "requirements");
    return aside;
  }

  TempDir dir_;
  // The snapshot is named like a dated file, and every path is derived from it.
  std::string rsf_ = (dir_.path() / "20240301.rsf").string();
  std::string side_file_ = rsf_ + ".requirements.txt";
};

TEST_F(SnapshotAsideTest, CommitKeepsTheSubset) {
  auto aside = Narrowed();
  ASSERT_OK(aside);
  // While aside, the full file and its digest sit under the ".original" names.
  EXPECT_EQ(ReadFile(aside->OriginalPath()), "full");
  EXPECT_EQ(ReadFile(rsf_ + ".original.sha256.txt"), "full digest");
  // After Commit, only the subset, its sidecar and the side file remain.
  EXPECT_THAT(aside->Commit(), IsEmpty());
  EXPECT_THAT(Files(), UnorderedElementsAre("20240301.rsf=subset", "20240301.rsf.sha256.txt=subset digest",
                                            "20240301.rsf.requirements.txt=requirements"));
}

TEST_F(SnapshotAsideTest, AFailedNarrowingRestoresTheFullFile) {
  // Both paths are checked: an explicit Restore, and the destructor alone at the end of scope.
  for (const bool explicitly : {true, false}) {
    {
      auto aside = Narrowed();
      ASSERT_OK(aside);
      if (explicitly) {
        EXPECT_THAT(aside->Restore(), IsEmpty());
      }
    }
    // Leaving the block runs the destructor, which must not undo an explicit Restore a second
    // time.
    EXPECT_THAT(Files(), UnorderedElementsAre("20240301.rsf=full", "20240301.rsf.sha256.txt=full digest"));
  }
}

TEST_F(SnapshotAsideTest, WithoutASidecarTheSubsetSidecarGoes) {
  // With no published sidecar, has_sidecar_ is false.
  fs::remove(rsf_ + ".sha256.txt");
  auto aside = Narrowed();
  ASSERT_OK(aside);
  EXPECT_THAT(aside->Restore(), IsEmpty());
  // The subset's sidecar is deleted so no checksum describes the restored full file.
  EXPECT_THAT(Files(), UnorderedElementsAre("20240301.rsf=full"));
}

TEST_F(SnapshotAsideTest, FailuresAreReported) {
  // MoveAside fails on a missing snapshot file and hands out no object.
  EXPECT_THAT(SnapshotAside::MoveAside((dir_.path() / "missing.rsf").string(), {}),
              IsErrorWith(HasSubstr("could not move")));
  auto aside = Narrowed();
  ASSERT_OK(aside);
  // Removing the ".original" file makes the first rename in Restore fail.
  fs::remove(aside->OriginalPath());
  // The sidecar and the side file are still put right.
  const std::vector<core::Error> problems = aside->Restore();
  // Only that rename is reported, because the other steps still succeed.
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_THAT(problems[0].message(),
              StartsWith("could not restore original RSF to " + rsf_ + " after a failed --file-in plan: "));
  // The subset stays at the published path, but the full digest and the side file's removal are
  // put right.
  EXPECT_THAT(Files(), UnorderedElementsAre("20240301.rsf=subset", "20240301.rsf.sha256.txt=full digest"));
}

}  // namespace
}  // namespace cmd
