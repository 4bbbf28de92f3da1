#pragma once

#include <filesystem>
#include <optional>

#include "cmd/zelv-offline-downloader/cmd/batch.hpp"
#include "core/error.hpp"

namespace cmd {

// The published snapshot file and its sidecar, moved aside to ".original"
// while a run narrows them. The run ends with Keep() on success: the copies
// are removed. Any other way out moves them back over whatever the run wrote
// and removes the side files the run added, so that a failed run leaves the
// destination describing what it held before.
class SnapshotAside {
 public:
  // Moves <rsf> to <rsf>.original and <rsf>.sha256.txt beside it (a missing
  // sidecar is no error). `added` are side files the run writes next to it.
  static core::Result<SnapshotAside> Move(const std::filesystem::path& rsf,
                                          std::vector<std::filesystem::path> added, const Say& say);
  SnapshotAside(SnapshotAside&& other) noexcept;
  SnapshotAside& operator=(SnapshotAside&&) = delete;
  ~SnapshotAside();

  // <rsf>.original: the published file, to read from.
  std::filesystem::path Original() const;

  // The run succeeded: the copies go.
  void Keep();

 private:
  SnapshotAside(std::filesystem::path rsf, std::vector<std::filesystem::path> added, const Say& say)
      : rsf_(std::move(rsf)), added_(std::move(added)), say_(say) {}
  void restore();

  std::filesystem::path rsf_;  // empty once handled
  std::vector<std::filesystem::path> added_;
  Say say_;
};

}  // namespace cmd
