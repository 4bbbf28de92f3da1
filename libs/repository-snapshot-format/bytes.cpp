#include "repository-snapshot-format/bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rsfformat {

const core::Error& EndOfFile() {
  static const core::Error err("end of file");
  return err;
}

const core::Error& UnexpectedEndOfFile() {
  static const core::Error err("unexpected end of file");
  return err;
}

namespace {

// "<file>: record at offset <offset>: <what>", the file left out when unnamed.
core::Error aboutRecord(std::string_view file, std::int64_t offset, core::Error what) {
  return core::InFile(file, core::wrapf(what, "record at offset {}: {}", offset, what));
}

}  // namespace

core::Result<std::int64_t> RecordSize(std::string_view file, std::int64_t offset, std::string_view head,
                                      std::int64_t left) {
  if (left < 4) {
    return core::fail(aboutRecord(
        file, offset,
        core::Error::wrap(UnexpectedEndOfFile(), "its size field runs past the end of the file")));
  }
  std::uint32_t field;
  std::memcpy(&field, head.data(), 4);
  const std::int64_t size = field;
  if (size < 4) {
    return core::fail(
        aboutRecord(file, offset, core::errorf("size {} is smaller than its size field", size)));
  }
  if (size > left) {
    return core::fail(
        aboutRecord(file, offset,
                    core::wrapf(UnexpectedEndOfFile(),
                                "size {} runs past the end of the file ({} bytes left)", size, left)));
  }
  return size;
}

core::Result<std::string_view> ByteSource::ReadSome(std::int64_t n) {
  const std::int64_t left = Remaining();
  return Read(n < left ? n : (left > 0 ? left : n));
}

core::Result<std::int64_t> ByteSource::Seek(std::int64_t offset) {
  if (offset < 0) {
    return core::fail("invalid seek to negative offset {}", offset);
  }
  pos_ = offset;
  record_ = -1;
  end_ = static_cast<std::int64_t>(bytes_.size());
  return offset;
}

core::Result<std::int64_t> ByteSource::StartRecord() {
  record_ = -1;
  end_ = static_cast<std::int64_t>(bytes_.size());
  if (Remaining() == 0) {
    return std::unexpected(shortRead(4));
  }
  CORE_ASSIGN_OR_RETURN(const std::int64_t size, RecordSize(name_, Offset(), Peek(), Remaining()));
  record_ = pos_;
  end_ = pos_ + size;
  pos_ += 4;
  return size;
}

core::Error ByteSource::Damage(std::string_view what) const {
  return Damage(core::Error(std::string(what)));
}

core::Error ByteSource::Damage(core::Error what) const {
  if (record_ >= 0) return aboutRecord(name_, base_ + record_, std::move(what));
  return core::InFile(name_, std::move(what));
}

core::Error ByteSource::shortRead(std::int64_t wanted) const {
  const std::int64_t left = Remaining();
  if (record_ >= 0) {
    return Damage(core::wrapf(UnexpectedEndOfFile(),
                              "unexpected end of the record at offset {}: {} bytes needed, {} left", Offset(),
                              wanted, left));
  }
  if (left == 0) {
    return Damage(core::wrapf(EndOfFile(), "end of file at offset {}", Offset()));
  }
  return Damage(core::wrapf(UnexpectedEndOfFile(),
                            "unexpected end of file at offset {}: {} bytes needed, {} left", Offset(), wanted,
                            left));
}

core::Error ByteSource::negativeCount(std::int64_t n) const {
  return Damage(core::errorf("invalid negative count of {} bytes at offset {}", n, Offset()));
}

core::Result<MappedFile> MappedFile::Open(const std::filesystem::path& path, Naming naming) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return core::fail("open {}: {}", path.string(), std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int saved = errno;
    ::close(fd);
    return core::fail("stat {}: {}", path.string(), std::strerror(saved));
  }
  std::string name = naming == Naming::kByReader ? path.string() : std::string();
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return core::fail("open {}: not a regular file", path.string());
  }
  if (st.st_size == 0) {
    ::close(fd);
    return MappedFile(name, -1, nullptr, 0);
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) {
    const int saved = errno;
    ::close(fd);
    return core::fail("mmap {}: {}", path.string(), std::strerror(saved));
  }
  return MappedFile(name, fd, static_cast<const char*>(data), size);
}

core::Status MappedFile::ReadAt(std::int64_t offset, std::span<char> out) const {
  if (offset < 0 || static_cast<std::uint64_t>(offset) > size_ ||
      out.size() > size_ - static_cast<std::size_t>(offset)) {
    return core::fail("read of {} bytes at offset {} lies outside the file of {} bytes", out.size(), offset,
                      size_);
  }
  while (!out.empty()) {
    const ssize_t got = ::pread(fd_, out.data(), out.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return core::fail("read at offset {}: {}", offset, std::strerror(errno));
    if (got == 0) return core::fail("read at offset {}: the file was cut short while mapped", offset);
    out = out.subspan(static_cast<std::size_t>(got));
    offset += got;
  }
  return {};
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : name_(std::exchange(other.name_, {})),
      fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    std::swap(name_, other.name_);
    std::swap(fd_, other.fd_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) {
    ::munmap(const_cast<char*>(data_), size_);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace rsfformat
