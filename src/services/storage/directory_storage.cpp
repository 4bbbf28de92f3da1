/*
 * Keeps items as files under a root, checking first that the directory and the address are single
 * path components. Get treats a missing file as not found, not as an error, and returns an open
 * stream with the file's size and modification time. Put creates the root and the directory with
 * owner-only modes. It then has the resolver fill a private temporary file beside the target and
 * renames it over the target, so a failed write leaves any earlier item in place.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "core/text.hpp"
#include "services/storage/storage_server.hpp"

namespace virizador {
namespace {

namespace fs = std::filesystem;

// Refuses empty names, "." and ".." and any name holding a slash, a backslash or a NUL. The
// explicit length 3 keeps the NUL in the set.
core::Status checkName(std::string_view kind, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) !=
                                                           std::string_view::npos) {
    return core::fail("invalid storage {} {}", kind, core::quote(name));
  }
  return {};
}

core::Result<fs::path> itemPath(const fs::path& root, std::string_view directory, std::string_view address) {
  CORE_TRY(checkName("directory", directory));
  CORE_TRY(checkName("address", address));
  return root / directory / address;
}

}  // namespace

core::Result<StoredItem> DirectoryStorageServer::Get(std::string_view directory, std::string_view address) {
  CORE_ASSIGN_OR_RETURN(const fs::path path, itemPath(root_, directory, address));
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A missing file, whether reported as ENOENT or as a status with no file, is a normal not-found
  // result.
  if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(status))) {
    return StoredItem{};
  }
  if (ec) {
    return core::fail("stat {}: {}", path.string(), ec.message());
  }
  auto reader = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!reader->is_open()) {
    return core::fail("open {}: {}", path.string(), std::strerror(errno));
  }
  const auto size = fs::file_size(path, ec);
  const auto modified = fs::last_write_time(path, ec);
  if (ec) {
    return core::fail("stat {}: {}", path.string(), ec.message());
  }
  return StoredItem{.found = true,
                    .reader = std::move(reader),
                    .size = static_cast<std::int64_t>(size),
                    .modified = std::chrono::file_clock::to_sys(modified)};
}

core::Result<StoredLocation> DirectoryStorageServer::Put(const Resolver& resolver, std::string_view directory,
                                                         std::string_view address) {
  CORE_ASSIGN_OR_RETURN(const fs::path path, itemPath(root_, directory, address));
  std::error_code ec;
  // The root comes first, then the item's directory. create_directory returns false for a
  // directory that already exists, so only directories made here get their mode set.
  for (const fs::path& dir : {fs::path(root_), path.parent_path()}) {
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, ec);
    }
    if (ec) {
      return core::fail("mkdir {}: {}", dir.string(), ec.message());
    }
  }
  // The temporary file is made in the target's own directory, so the rename replaces the target in
  // one step.
  std::string temporary = (path.parent_path() / ("." + std::string(address) + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());  // created with mode 0600
  if (fd < 0) {
    return core::fail("create {}: {}", temporary, std::strerror(errno));
  }
  ::close(fd);
  const auto written = [&]() -> core::Status {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    CORE_TRY(resolver(out));
    out.flush();
    if (!out) {
      return core::fail("write {}: {}", temporary, std::strerror(errno));
    }
    return {};
  }();
  std::error_code renamed;
  if (written) {
    fs::rename(temporary, path, renamed);
  }
  // Either way the temporary file is removed. The resolver's or the stream's error is returned
  // unchanged, ahead of any rename error.
  if (!written || renamed) {
    fs::remove(temporary, ec);
    if (!written) {
      return core::fail(written.error());
    }
    return core::fail("rename {}: {}", path.string(), renamed.message());
  }
  return StoredLocation{.directory = std::string(directory), .address = std::string(address)};
}

}  // namespace virizador
