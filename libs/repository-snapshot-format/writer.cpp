/*
 * Implements the two byte sinks and the single-value writers. FileSink gathers writes in a buffer
 * of up to 1 MiB and empties it with flush(), which Close() also calls before releasing the
 * descriptor. Each Write*Field encodes one value and passes it through writeBytes, which advances
 * the caller's running byte count only on success. CheckedSize keeps lengths within kMaxSize so
 * they fit the format's u32 size fields.
 */
#include "repository-snapshot-format/writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rsfformat {

namespace {

constexpr std::size_t kFileBufferSize = 1 << 20;

// For example, a count of 10 and a 4-byte size field give 14; if the sink fails, its error is
// returned and the count is not advanced.
core::Result<std::int64_t> writeBytes(std::int64_t count, std::string_view bytes, Sink& sink) {
  if (auto written = sink.Write(bytes); !written) {
    return std::unexpected(written.error());
  }
  return count + static_cast<std::int64_t>(bytes.size());
}

}  // namespace

core::Result<FileSink> FileSink::Create(const std::filesystem::path& path) {
  // O_CLOEXEC stops the descriptor from being inherited by child processes started with exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return core::fail("create {}: {}", path.string(), std::strerror(errno));
  }
  return FileSink(fd, path);
}

FileSink::FileSink(FileSink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), buffer_(std::move(other.buffer_)) {}

FileSink::~FileSink() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

core::Status FileSink::Write(std::string_view bytes) {
  if (fd_ < 0) {
    return core::fail("write {}: file already closed", path_.string());
  }
  // Flushing first keeps the buffer within kFileBufferSize; 1,048,000 buffered bytes plus 1,000
  // new ones trigger a flush.
  if (buffer_.size() + bytes.size() > kFileBufferSize) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  // At this point the buffer is empty, so assign holds only this large chunk, which goes out at
  // once.
  if (bytes.size() >= kFileBufferSize) {
    buffer_.assign(bytes);
    return flush();
  }
  buffer_.append(bytes);
  return {};
}

core::Status FileSink::flush() {
  std::string_view rest = buffer_;
  // write may accept fewer bytes than asked, so the loop resumes after those it took; EINTR
  // retries.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail("write {}: {}", path_.string(), std::strerror(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return {};
}

core::Status FileSink::Close() {
  if (fd_ < 0) {
    return core::fail("close {}: file already closed", path_.string());
  }
  auto flushed = flush();
  // fd_ is set to -1 even if the flush failed, so a later Write or Close reports the file as
  // already closed.
  const int fd = std::exchange(fd_, -1);
  // A close error is reported only when the flush succeeded, so the first failure is the one
  // returned.
  if (::close(fd) != 0 && flushed) {
    return core::fail("close {}: {}", path_.string(), std::strerror(errno));
  }
  return flushed;
}

core::Result<std::int64_t> WriteSizeField(std::int64_t count, std::int64_t value, Sink& sink) {
  std::string bytes;
  // The cast keeps the low 32 bits with no range check.
  detail::AppendU32(bytes, static_cast<std::uint32_t>(value));
  return writeBytes(count, bytes, sink);
}

core::Result<std::int64_t> WriteInt64Field(std::int64_t count, std::int64_t value, Sink& sink) {
  char slot[kIntSlotSize];
  PutIntSlot(value, slot);
  return writeBytes(count, {slot, kIntSlotSize}, sink);
}

core::Result<std::int64_t> WriteFloatField(std::int64_t count, double value, Sink& sink) {
  char bytes[8];
  // The double's bytes are copied as stored; on little-endian hosts 1.5 gives 00 00 00 00 00 00 F8
  // 3F.
  std::memcpy(bytes, &value, 8);
  return writeBytes(count, {bytes, 8}, sink);
}

core::Result<std::int64_t> WriteFixedStringField(std::int64_t count, std::string_view value,
                                                 std::int64_t width, Sink& sink) {
  // No padding is added: a 7-byte value for width 8 gives "size 7 does not match expected size 8".
  if (static_cast<std::int64_t>(value.size()) != width) {
    return std::unexpected(detail::FixedSizeMismatch(static_cast<std::int64_t>(value.size()), width));
  }
  return writeBytes(count, value, sink);
}

core::Result<std::int64_t> WriteStringField(std::int64_t count, std::string_view value, Sink& sink) {
  auto length = detail::CheckedSize(static_cast<std::int64_t>(value.size()), "a string", "");
  if (!length) return std::unexpected(length.error());
  std::string bytes;
  detail::AppendU32(bytes, *length);
  bytes.append(value);
  return writeBytes(count, bytes, sink);
}

core::Result<std::int64_t> WriteBoolField(std::int64_t count, bool value, Sink& sink) {
  const char byte = value ? 1 : 0;
  return writeBytes(count, {&byte, 1}, sink);
}

namespace detail {

core::Result<std::uint32_t> CheckedSize(std::int64_t size, std::string_view what, std::string_view field) {
  // Negative sizes are refused as well; an empty field leaves the field name out of the message.
  if (size >= 0 && size <= kMaxSize) {
    return static_cast<std::uint32_t>(size);
  }
  if (field.empty()) {
    return core::fail("{} of {} bytes does not fit the format's 32-bit sizes", what, size);
  }
  return core::fail("field {}: {} of {} bytes does not fit the format's 32-bit sizes", field, what, size);
}

core::Error FixedSizeMismatch(std::int64_t size, std::int64_t width) {
  return core::errorf("size {} does not match expected size {}", size, width);
}

}  // namespace detail
}  // namespace rsfformat
