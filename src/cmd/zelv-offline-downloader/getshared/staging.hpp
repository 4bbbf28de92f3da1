#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "core/error.hpp"

namespace cmd {

// A directory ".staging" below a tree where a run keeps the files it replaces
// in the tree (an index, a snapshot file, its sidecar and side files) until it
// has succeeded, so that a failed run leaves those of the previous run in
// place. Removed with everything in it when destroyed; one left by a killed
// run is removed when the next one is created.
class Staging {
 public:
  static core::Result<Staging> Create(const std::filesystem::path& root);
  Staging(Staging&& other) noexcept : root_(std::move(other.root_)), dir_(std::move(other.dir_)) {
    other.dir_.clear();
  }
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();

  const std::filesystem::path& dir() const { return dir_; }

  // Moves the staged files into the tree in the order given; a name that was
  // not staged is removed from the tree.
  core::Status Commit(std::initializer_list<std::string_view> names) const;

 private:
  explicit Staging(std::filesystem::path root) : root_(std::move(root)), dir_(root_ / ".staging") {}

  std::filesystem::path root_;
  std::filesystem::path dir_;
};

}  // namespace cmd
