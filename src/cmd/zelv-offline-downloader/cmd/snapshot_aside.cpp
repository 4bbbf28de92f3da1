#include "cmd/zelv-offline-downloader/cmd/snapshot_aside.hpp"

#include <fmt/format.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

fs::path suffixed(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

// Removes a file; a failure other than absence is told as a warning.
void removeOrWarn(const Say& say, const fs::path& path) {
  std::error_code error;
  if (!fs::remove(path, error) && error && error != std::errc::no_such_file_or_directory) {
    say(fmt::format("Warning: could not remove the temporary file {}: {}. You may delete it manually.",
                    path.string(), error.message()));
  }
}

}  // namespace

core::Result<SnapshotAside> SnapshotAside::Move(const fs::path& rsf, std::vector<fs::path> added,
                                                const Say& say) {
  std::error_code error;
  fs::rename(rsf, suffixed(rsf, ".original"), error);
  if (error) return core::fail(getter::SystemError("rename", rsf, error.value()));
  SnapshotAside aside(rsf, std::move(added), say);
  const fs::path sidecar = suffixed(rsf, ".sha256.txt");
  fs::rename(sidecar, suffixed(rsf, ".original.sha256.txt"), error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return core::fail(getter::SystemError("rename", sidecar, error.value()));
  }
  return aside;
}

SnapshotAside::SnapshotAside(SnapshotAside&& other) noexcept
    : rsf_(std::move(other.rsf_)), added_(std::move(other.added_)), say_(other.say_) {
  other.rsf_.clear();
}

SnapshotAside::~SnapshotAside() {
  if (!rsf_.empty()) restore();
}

fs::path SnapshotAside::Original() const { return suffixed(rsf_, ".original"); }

void SnapshotAside::Keep() {
  removeOrWarn(say_, suffixed(rsf_, ".original"));
  removeOrWarn(say_, suffixed(rsf_, ".original.sha256.txt"));
  rsf_.clear();
}

void SnapshotAside::restore() {
  std::error_code error;
  fs::rename(suffixed(rsf_, ".original"), rsf_, error);
  if (error) {
    say_(fmt::format("Warning: could not restore original RSF to {} after a failed --file-in plan: {}",
                     rsf_.string(), error.message()));
  }
  const fs::path sidecar = suffixed(rsf_, ".sha256.txt");
  if (fs::exists(suffixed(rsf_, ".original.sha256.txt"), error)) {
    fs::rename(suffixed(rsf_, ".original.sha256.txt"), sidecar, error);
    if (error) {
      say_(fmt::format("Warning: could not restore original RSF checksum to {} after a failed --file-in plan: {}",
                       sidecar.string(), error.message()));
    }
  } else {
    fs::remove(sidecar, error);
  }
  for (const fs::path& path : added_) removeOrWarn(say_, path);
  rsf_.clear();
}

}  // namespace cmd
