#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace getter {

// A new temporary path in the directory of `final_path`, for a file that is
// renamed into place once complete. Leftovers of a killed run are recognised by
// IsTemporaryName and removed by the next batch in that directory.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& final_path);
bool IsTemporaryName(std::string_view file_name);

// A file that appears at its final path only when complete, replacing what was
// there. It is written unnamed (O_TMPFILE) and linked into place, which costs
// the directory one change instead of a create and a rename; where the file
// system cannot do that, it is written under a temporary name beside the final
// path and renamed. Destroying one that was not committed leaves nothing behind.
class PendingFile {
 public:
  // `mode` before the umask.
  static core::Result<PendingFile> Create(std::filesystem::path final_path, mode_t mode);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  // Writes `bytes`, or keeps them for a larger write: a failure to write may
  // show at a later Write or at Commit.
  core::Status Write(std::string_view bytes);
  // Bytes taken so far.
  int64_t Size() const { return size_; }
  // Puts the file at its final path.
  core::Status Commit();

 private:
  PendingFile(std::filesystem::path final_path, std::filesystem::path named_path, int fd)
      : final_path_(std::move(final_path)), named_path_(std::move(named_path)), fd_(fd) {}
  core::Status linkIntoPlace();
  core::Status writeAll(std::string_view bytes);
  core::Status flush();

  std::filesystem::path final_path_;
  std::filesystem::path named_path_;  // empty while the file is unnamed
  int fd_ = -1;
  int64_t size_ = 0;
  std::string gathered_;  // bytes taken but not yet written
};

// Writes `bytes` to `path` as a PendingFile, so the path holds either its old
// content or all of the new. `mode` before the umask.
core::Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Creates `dir` and its missing parents with `mode` (before the umask); an
// existing directory is fine.
core::Status MakeDirectories(const std::filesystem::path& dir, mode_t mode);

// The errno of a failed system call, carried by the errors of SystemError.
struct SystemErrorNumber {
  int value = 0;
};

// "<operation> <path>: <reason>" for a failed system call.
core::Error SystemError(std::string_view operation, const std::filesystem::path& path, int error_number);

}  // namespace getter
