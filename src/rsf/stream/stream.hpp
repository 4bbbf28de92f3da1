#pragma once

#include <memory>
#include <stop_token>
#include <utility>

#include "core/error.hpp"

// Streams of values read from a snapshot file. A stream is pulled by its
// consumer: each Next() runs the walk on the consumer's own thread up to the
// next value, so there is no producer to block, and a consumer that stops
// early, closes the reader or throws leaves nothing running behind it. (The
// threads of a parallel stream, parallel_source.hpp, decode a few parts ahead
// of the consumer; they stop when the reader is closed and are joined when the
// stream ends or is destroyed.)
//
//   auto stream = reader.PackagesAllSnapshots(source_id);
//   while (auto value = stream.Next()) { ... }
//   CORE_TRY(stream.Err());
//
// The observable contract: values in file order, then at most one error; once
// the reader is closed, a value that is about to be delivered is not, and the
// stream ends with ReaderReaped() instead.
namespace rsf {

// "rsf reader was reaped after making no progress; the request was abandoned":
// the reader was closed (or given up by a watchdog) before the stream ended.
const core::Error& ReaderReaped();

// Produces the values of one stream in order.
template <class T>
class ValueSource {
 public:
  virtual ~ValueSource() = default;
  // The next value, which stays where it is until the next call (or the
  // source's end), or nullptr at the normal end. An error ends the stream.
  virtual core::Result<T*> Produce() = 0;
};

template <class T>
class Stream {
 public:
  // `done` is the reader's done signal: once it is requested, no value is delivered.
  Stream(std::unique_ptr<ValueSource<T>> source, std::stop_token done)
      : source_(std::move(source)), done_(std::move(done)) {}

  // A stream that holds no value and ends with `err` (an argument the stream
  // could not start with).
  static Stream Failed(core::Error err) {
    Stream stream(nullptr, {});
    stream.err_ = std::unexpected(std::move(err));
    return stream;
  }

  // The next value, or nullptr once the stream has ended; Err() then tells why.
  // The value is the stream's, where its source made it, until the next call:
  // read it there, or move or copy out what is kept. (Handing it out in place
  // spares a move and a destruction per value on the consumer's thread, which
  // every value of a parallel stream passes.)
  T* Next() {
    if (source_ == nullptr) return nullptr;
    core::Result<T*> produced = source_->Produce();
    if (!produced) return end(std::unexpected(std::move(produced).error()));
    if (*produced == nullptr) return end({});
    if (done_.stop_requested()) return end(std::unexpected(ReaderReaped()));
    return *produced;
  }

  // After the end: the error that ended the stream, or success.
  const core::Status& Err() const { return err_; }

 private:
  T* end(core::Status status) {
    err_ = std::move(status);
    source_.reset();  // frees what the walk held, however far it got
    return nullptr;
  }

  std::unique_ptr<ValueSource<T>> source_;
  std::stop_token done_;
  core::Status err_;
};

}  // namespace rsf
