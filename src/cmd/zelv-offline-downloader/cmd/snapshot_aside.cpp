/*
 * Moves a published snapshot file, and its checksum sidecar when one exists, aside to ".original"
 * names. Commit then deletes those copies. Restore renames them back, removes any sidecar the run
 * wrote where none existed, and deletes the listed side files. The destructor restores unless
 * Commit or Restore already ran, and the move constructor marks the source settled so only the new
 * object can restore. Steps keeps going past a failed step and returns every failure joined.
 */
#include "cmd/zelv-offline-downloader/cmd/snapshot_aside.hpp"

#include <filesystem>
#include <system_error>

namespace cmd {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSidecar = ".sha256.txt";
constexpr std::string_view kOriginal = ".original";

core::Status renameFile(const std::string& from, const std::string& to) {
  std::error_code failed;
  fs::rename(from, to, failed);
  if (failed) return core::fail("could not move {} to {}: {}", from, to, failed.message());
  return {};
}

core::Status removeFile(const std::string& path) {
  std::error_code failed;
  fs::remove(path, failed);
  if (failed) return core::fail("could not remove {}: {}", path, failed.message());
  return {};
}

// Every step tried, the failures returned together.
class Steps {
 public:
  void operator()(core::Status status) {
    if (!status) errors_.push_back(status.error());
  }
  core::Status Result() {
    if (auto failed = core::join(std::move(errors_))) return core::fail(*failed);
    return {};
  }

 private:
  std::vector<core::Error> errors_;
};

}  // namespace

// The sidecar's existence is checked before anything moves. If moving the sidecar fails, the
// snapshot file is renamed back first, so the caller finds both files where they were.
core::Result<SnapshotAside> SnapshotAside::MoveAside(std::string rsf, std::vector<std::string> side_files) {
  const std::string sidecar = rsf + std::string(kSidecar);
  std::error_code failed;
  const bool has_sidecar = fs::exists(sidecar, failed);
  if (failed) return core::fail("could not examine {}: {}", sidecar, failed.message());
  CORE_TRY(renameFile(rsf, rsf + std::string(kOriginal)));
  if (has_sidecar) {
    if (auto moved = renameFile(sidecar, sidecar + std::string(kOriginal)); !moved) {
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
  other.settled_ = true;
}

SnapshotAside::~SnapshotAside() {
  if (!settled_) (void)Restore();
}

core::Status SnapshotAside::Commit() {
  // Settled is set before the removals, so even a failed removal leaves the destructor nothing to
  // restore.
  settled_ = true;
  Steps steps;
  steps(removeFile(rsf_ + std::string(kOriginal)));
  if (has_sidecar_) steps(removeFile(rsf_ + std::string(kSidecar) + std::string(kOriginal)));
  return steps.Result();
}

core::Status SnapshotAside::Restore() {
  settled_ = true;
  const std::string sidecar = rsf_ + std::string(kSidecar);
  Steps steps;
  steps(renameFile(rsf_ + std::string(kOriginal), rsf_));
  // A subset's sidecar must not stay beside the restored file.
  steps(has_sidecar_ ? renameFile(sidecar + std::string(kOriginal), sidecar) : removeFile(sidecar));
  for (const std::string& side_file : side_files_) steps(removeFile(side_file));
  return steps.Result();
}

}  // namespace cmd
