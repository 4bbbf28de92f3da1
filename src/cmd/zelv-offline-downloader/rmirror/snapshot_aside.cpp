/*
 * Moves a published snapshot file and its checksum sidecar to ".original" names while a narrowed
 * run writes in their place. It then either deletes those copies on Commit or renames them back on
 * Restore. Filesystem calls report through error codes, so every failure becomes a core error and
 * not an exception. MoveAside hands out an object only after each needed rename succeeded. The
 * destructor restores unless Commit or Restore already set settled_, and a moved-from object is
 * marked settled so only one owner acts.
 */
#include "cmd/zelv-offline-downloader/rmirror/snapshot_aside.hpp"

#include <filesystem>
#include <system_error>

namespace cmd {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSidecar = ".sha256.txt";
constexpr std::string_view kOriginal = ".original";
// For example, "20240301.rsf" keeps its sidecar at "20240301.rsf.original.sha256.txt" while aside.
constexpr std::string_view kOriginalSidecar = ".original.sha256.txt";

core::Status renameFile(const std::string& from, const std::string& to) {
  std::error_code failed;
  fs::rename(from, to, failed);
  if (failed) return core::fail("could not move {} to {}: {}", from, to, failed.message());
  return {};
}

// Removing a file that is already gone is no failure.
core::Status removeFile(const std::string& path) {
  std::error_code failed;
  // With an error code, std::filesystem::remove reports a missing path by returning false, not as
  // an error.
  fs::remove(path, failed);
  if (failed) return core::fail("{}", failed.message());
  return {};
}

}  // namespace

core::Result<SnapshotAside> SnapshotAside::MoveAside(std::string rsf, std::vector<std::string> side_files) {
  const std::string sidecar = rsf + std::string(kSidecar);
  std::error_code failed;
  // Existence is checked before anything moves, so the answer is about the published sidecar. It
  // decides whether Restore renames back or deletes.
  const bool has_sidecar = fs::exists(sidecar, failed);
  if (failed) return core::fail("could not examine {}: {}", sidecar, failed.message());
  // The snapshot file moves first. If it is missing, nothing has changed and the call fails, as
  // the tests check.
  CORE_TRY(renameFile(rsf, rsf + std::string(kOriginal)));
  if (has_sidecar) {
    if (auto moved = renameFile(sidecar, rsf + std::string(kOriginalSidecar)); !moved) {
      (void)renameFile(rsf + std::string(kOriginal), rsf);
      return core::fail(moved.error());
    }
  }
  return SnapshotAside(std::move(rsf), std::move(side_files), has_sidecar);
}

SnapshotAside::SnapshotAside(SnapshotAside&& other) noexcept
    : rsf_(std::move(other.rsf_)),
      side_files_(std::move(other.side_files_)),
      has_sidecar_(other.has_sidecar_),
      settled_(other.settled_) {
  // Returning through core::Result moves the object. Without this, the moved-from temporary's
  // destructor would restore the files right away.
  other.settled_ = true;
}

SnapshotAside::~SnapshotAside() {
  // A destructor cannot report, so problems are discarded. Callers wanting warnings call Restore
  // themselves.
  if (!settled_) (void)Restore();
}

std::vector<core::Error> SnapshotAside::Commit() {
  // This is set before any removal, so a removal that fails cannot make the destructor undo a
  // committed subset.
  settled_ = true;
  std::vector<core::Error> problems;
  const auto remove = [&](const std::string& path) {
    if (auto removed = removeFile(path); !removed) {
      problems.push_back(core::wrapf(removed.error(), "could not remove the temporary file {}: {}. You may delete it manually.",
                                     path, removed.error()));
    }
  };
  remove(rsf_ + std::string(kOriginal));
  // Without a recorded sidecar there is no ".original" sidecar to remove.
  if (has_sidecar_) remove(rsf_ + std::string(kOriginalSidecar));
  return problems;
}

std::vector<core::Error> SnapshotAside::Restore() {
  settled_ = true;
  const std::string sidecar = rsf_ + std::string(kSidecar);
  std::vector<core::Error> problems;
  // The rename replaces the subset file written at the published path.
  if (auto restored = renameFile(rsf_ + std::string(kOriginal), rsf_); !restored) {
    problems.push_back(core::wrapf(restored.error(), "could not restore original RSF to {} after a failed --file-in plan: {}",
                                   rsf_, restored.error()));
  }
  // A subset's sidecar must not stay beside the restored file.
  if (auto restored = has_sidecar_ ? renameFile(rsf_ + std::string(kOriginalSidecar), sidecar) : removeFile(sidecar);
      !restored) {
    problems.push_back(core::wrapf(restored.error(),
                                   "could not restore original RSF checksum to {} after a failed --file-in plan: {}",
                                   sidecar, restored.error()));
  }
  // Side files are removed whether or not the renames above succeeded. A missing side file is no
  // failure.
  for (const std::string& side_file : side_files_) {
    if (auto removed = removeFile(side_file); !removed) {
      problems.push_back(core::wrapf(removed.error(), "could not remove {}: {}", side_file, removed.error()));
    }
  }
  return problems;
}

}  // namespace cmd
