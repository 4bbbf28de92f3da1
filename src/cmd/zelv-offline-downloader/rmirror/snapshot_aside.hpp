#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"

namespace cmd {

// The published snapshot file and its checksum sidecar, moved aside to their
// ".original" names while a narrowed run writes the subset in their place. A
// narrowing that fails puts them back and removes the side files it added, so
// the destination never describes data it does not hold.
//
//   CORE_ASSIGN_OR_RETURN(auto aside, SnapshotAside::MoveAside(rsf, {rsf + ".requirements.txt"}));
//   if (auto planned = plan(aside.OriginalPath(), rsf); !planned) { ... aside.Restore() ... }
//   for (const core::Error& problem : aside.Commit()) warn(problem);
class SnapshotAside {
 public:
  // Renames `rsf` and `rsf`.sha256.txt to `rsf`.original and
  // `rsf`.original.sha256.txt; a missing sidecar is no error.
  static core::Result<SnapshotAside> MoveAside(std::string rsf, std::vector<std::string> side_files);

  SnapshotAside(SnapshotAside&& other) noexcept;
  SnapshotAside& operator=(SnapshotAside&&) = delete;
  SnapshotAside(const SnapshotAside&) = delete;
  SnapshotAside& operator=(const SnapshotAside&) = delete;
  // Restores, errors ignored, unless Commit() or Restore() ran.
  ~SnapshotAside();

  // Where the published snapshot file is while aside.
  std::string OriginalPath() const { return rsf_ + ".original"; }

  // The subset is in place: the ".original" copies are deleted. Every step is
  // tried; what failed comes back as warnings for the user, the run's outcome
  // stands.
  std::vector<core::Error> Commit();

  // The narrowing failed: the originals go back over whatever was written in
  // their place and the side files are removed. Every step is tried; what
  // failed comes back as warnings for the user.
  std::vector<core::Error> Restore();

 private:
  SnapshotAside(std::string rsf, std::vector<std::string> side_files, bool has_sidecar)
      : rsf_(std::move(rsf)), side_files_(std::move(side_files)), has_sidecar_(has_sidecar) {}

  std::string rsf_;
  std::vector<std::string> side_files_;
  bool has_sidecar_ = false;
  bool settled_ = false;
};

}  // namespace cmd
