#include "core/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace core {

namespace {

Error systemError(std::string_view operation, const std::filesystem::path& path, int error_number) {
  return errorf("{} {}: {}", operation, path.string(), std::strerror(error_number));
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return fail(systemError("open", path, errno));
  }
  const auto tooLarge = [&] { return fail("{} is larger than {} bytes", path.string(), max_bytes); };
  struct stat info {};
  std::string content;
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
      return tooLarge();
    }
    // One byte more, so that the read that finds the end needs no new buffer.
    content.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  // Read to the end rather than to the size seen above: the file may grow, and
  // pipes and special files have no size.
  constexpr std::size_t kChunk = 64 * 1024;
  while (true) {
    const std::size_t used = content.size();
    // Fill the room reserved before asking for more: growing a string clears
    // its new bytes, which would cost more than reading a small file.
    content.resize(used < content.capacity() ? content.capacity() : used + kChunk);
    const ssize_t got = ::read(file.get(), content.data() + used, content.size() - used);
    if (got < 0 && errno == EINTR) {
      content.resize(used);
      continue;
    }
    if (got < 0) {
      return fail(systemError("read", path, errno));
    }
    content.resize(used + static_cast<std::size_t>(got));
    if (content.size() > max_bytes) {
      return tooLarge();
    }
    if (got == 0) {
      return content;
    }
  }
}

}  // namespace core
