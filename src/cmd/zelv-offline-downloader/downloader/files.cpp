#include "cmd/zelv-offline-downloader/downloader/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace getter {
namespace {

constexpr std::string_view kTemporaryPrefix = ".zelv-download-";
// A large file's small pieces (libcurl hands a body over 16 KiB at a time) are
// gathered into writes of this size: each write costs a system call and the
// file system's work per call. A file's first this many bytes are written as
// they come, so the many small files of a batch need no buffer.
constexpr size_t kWriteChunk = 128 * 1024;

// An unnamed file is linked through its /proc entry, so it needs /proc.
bool canLinkUnnamedFiles() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string procPath(int fd) {
  return fmt::format("/proc/self/fd/{}", fd);
}

}  // namespace

std::filesystem::path TemporaryPathFor(const std::filesystem::path& final_path) {
  static const pid_t pid = ::getpid();
  static std::atomic<uint64_t> counter{0};
  return final_path.parent_path() /
         fmt::format("{}{}-{}", kTemporaryPrefix, pid, counter.fetch_add(1, std::memory_order_relaxed));
}

bool IsTemporaryName(std::string_view file_name) {
  return file_name.starts_with(kTemporaryPrefix);
}

core::Error SystemError(std::string_view operation, const std::filesystem::path& path, int error_number) {
  return core::Error::withDetail(
      fmt::format("{} {}: {}", operation, path.string(), std::strerror(error_number)),
      std::make_shared<const SystemErrorNumber>(error_number));
}

core::Status MakeDirectories(const std::filesystem::path& dir, mode_t mode) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? core::Status() : std::unexpected(SystemError("mkdir", dir, ENOTDIR));
  }
  if (const std::filesystem::path parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto made = MakeDirectories(parent, mode); !made) {
      return made;
    }
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return std::unexpected(SystemError("mkdir", dir, errno));
  }
  return {};
}

core::Result<PendingFile> PendingFile::Create(std::filesystem::path final_path, mode_t mode) {
  if (canLinkUnnamedFiles()) {
    const std::filesystem::path dir = final_path.has_parent_path() ? final_path.parent_path() : ".";
    const int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
    if (fd >= 0) {
      return PendingFile(std::move(final_path), {}, fd);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return std::unexpected(SystemError("open", final_path, errno));
    }
  }
  std::filesystem::path named = TemporaryPathFor(final_path);
  const int fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    return std::unexpected(SystemError("open", final_path, errno));
  }
  return PendingFile(std::move(final_path), std::move(named), fd);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : final_path_(std::move(other.final_path_)),
      named_path_(std::move(other.named_path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      gathered_(std::move(other.gathered_)) {
  other.named_path_.clear();
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!named_path_.empty()) {
    ::unlink(named_path_.c_str());
  }
}

core::Status PendingFile::Write(std::string_view bytes) {
  if (gathered_.size() + bytes.size() > kWriteChunk) {
    CORE_TRY(flush());
  }
  const bool small_so_far = size_ < static_cast<int64_t>(kWriteChunk);
  if (small_so_far || bytes.size() >= kWriteChunk) {
    CORE_TRY(writeAll(bytes));
  } else {
    gathered_.reserve(kWriteChunk);
    gathered_.append(bytes);
  }
  size_ += static_cast<int64_t>(bytes.size());
  return {};
}

core::Status PendingFile::flush() {
  CORE_TRY(writeAll(gathered_));
  gathered_.clear();
  return {};
}

core::Status PendingFile::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(SystemError("write", final_path_, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

core::Status PendingFile::Commit() {
  CORE_TRY(flush());
  if (named_path_.empty()) {
    if (auto linked = linkIntoPlace(); !linked) {
      return linked;
    }
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    return std::unexpected(SystemError("close", final_path_, errno));
  }
  if (!named_path_.empty()) {
    if (::rename(named_path_.c_str(), final_path_.c_str()) != 0) {
      return std::unexpected(SystemError("rename", final_path_, errno));
    }
    named_path_.clear();
  }
  return {};
}

// Names the unnamed file: at the final path when that is free, else under a
// temporary name that Commit renames over the final path.
core::Status PendingFile::linkIntoPlace() {
  const std::string source = procPath(fd_);
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, final_path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return {};
  }
  if (errno != EEXIST) {
    return std::unexpected(SystemError("link", final_path_, errno));
  }
  std::filesystem::path named = TemporaryPathFor(final_path_);
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return std::unexpected(SystemError("link", final_path_, errno));
  }
  named_path_ = std::move(named);
  return {};
}

core::Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto file = PendingFile::Create(path, mode);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (auto written = file->Write(bytes); !written) {
    return written;
  }
  return file->Commit();
}

}  // namespace getter
