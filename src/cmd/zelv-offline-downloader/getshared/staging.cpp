/*
 * Creates a fresh private staging directory below a root, removes it on destruction unless the
 * object was moved from, and moves named staged files into the root on commit.
 */
#include "cmd/zelv-offline-downloader/getshared/staging.hpp"

#include "cmd/zelv-offline-downloader/downloader/files.hpp"

namespace cmd {

namespace fs = std::filesystem;

core::Result<Staging> Staging::Create(const fs::path& root) {
  Staging staging(root);
  std::error_code ignored;
  // Errors while removing a leftover directory are ignored; failing to create the directory is
  // reported.
  fs::remove_all(staging.dir_, ignored);
  CORE_TRY(getter::MakeDirectories(staging.dir_, 0700));
  return staging;
}

Staging::~Staging() {
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

core::Status Staging::Commit(std::initializer_list<std::string_view> names) const {
  for (const std::string_view name : names) {
    const fs::path staged = dir_ / name;
    const fs::path target = root_ / name;
    std::error_code error;
    if (fs::exists(staged, error)) {
      fs::rename(staged, target, error);
    } else if (!error) {
      fs::remove(target, error);
    }
    // Commit stops at the first failure, and the names before it are already in place.
    if (error) {
      return core::fail(getter::SystemError("rename", target, error.value()));
    }
  }
  return {};
}

}  // namespace cmd
