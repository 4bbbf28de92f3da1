/*
 * Opens the destinations of a log setting and joins them into one output stream. LogOutputs::Open
 * adds standard output, standard error or an appended file for each name. Join then moves the
 * collected descriptors into a TeeBuffer owned by a TeeStream, which copies every buffered chunk
 * to each descriptor in turn. Files that Open creates are closed by whichever object holds them
 * last; the two standard streams are never closed.
 */
#include "internal/log_outputs.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

#include "core/text.hpp"

namespace config {
namespace {

// Writes whole buffered chunks to each descriptor in turn.
class TeeBuffer : public std::streambuf {
 public:
  TeeBuffer(std::vector<int> fds, std::vector<bool> owned) : fds_(std::move(fds)), owned_(std::move(owned)) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~TeeBuffer() override {
    sync();
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (owned_[i]) {
        ::close(fds_[i]);
      }
    }
  }
  TeeBuffer(const TeeBuffer&) = delete;
  TeeBuffer& operator=(const TeeBuffer&) = delete;

 protected:
  // Called when the 4096-byte buffer is full: it writes the buffer out first, then stores c at the
  // start of the emptied buffer. A write failure reports eof to the stream.
  int_type overflow(int_type c) override {
    if (sync() != 0) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    const std::string_view chunk(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Descriptors are written in the order Open added them, and the first failure stops the loop
    // and returns -1.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    for (const int fd : fds_) {
      if (!writeAll(fd, chunk)) {
        return -1;
      }
    }
    return 0;
  }

 private:
  // Loops until every byte is written, since write may take only part of the data. An interrupted
  // call is retried; any other error, or a zero-byte write, gives false.
  static bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::vector<int> fds_;
  std::vector<bool> owned_;
  std::array<char, 4096> buffer_{};
};

// A stream that owns its buffer.
class TeeStream : public std::ostream {
 public:
  explicit TeeStream(std::unique_ptr<TeeBuffer> buffer) : std::ostream(buffer.get()), buffer_(std::move(buffer)) {}
  ~TeeStream() override { flush(); }

 private:
  std::unique_ptr<TeeBuffer> buffer_;
};

}  // namespace

LogOutputs::~LogOutputs() {
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (owned_[i]) {
      ::close(fds_[i]);
    }
  }
}

core::Status LogOutputs::Open(const std::string& name) {
  // Only these exact upper-case names mean the standard streams, and they are marked unowned so no
  // destructor closes them.
  if (name == "STDOUT" || name == "STDERR") {
    fds_.push_back(name == "STDOUT" ? STDOUT_FILENO : STDERR_FILENO);
    owned_.push_back(false);
  } else {
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      return core::fail("open {}: {}", name, std::strerror(errno));
    }
    fds_.push_back(fd);
    owned_.push_back(true);
  }
  names_.push_back(name);
  return {};
}

std::shared_ptr<std::ostream> LogOutputs::Join() {
  // The vectors are cleared after the move so this object's destructor closes nothing the stream
  // now owns.
  auto stream = std::make_shared<TeeStream>(std::make_unique<TeeBuffer>(std::move(fds_), std::move(owned_)));
  fds_.clear();
  owned_.clear();
  return stream;
}

// Splits on commas, trims each piece and drops empty ones, so " a, ,b," gives a and b.
std::vector<std::string> splitOutputs(const std::string& setting) {
  std::vector<std::string> parts;
  std::string_view rest = setting;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = core::trim_space(rest.substr(0, comma));
    if (!part.empty()) {
      parts.emplace_back(part);
    }
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return parts;
}

}  // namespace config
