#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace getter {

// The most bytes a body may have when its size is not known before it arrives,
// per kind of file: far above any real one, so that only an endless or runaway
// body meets it. Package files (sources, binaries, wheels, extension packages)
// reach a few GiB at most.
inline constexpr int64_t kMaxPackageFileBytes = int64_t{16} << 30;

// One file to fetch.
struct Download {
  // Absolute URL of the file.
  std::string URL{};
  // Only ask with a HEAD request whether it exists.
  bool Head = false;
  // Fetch even when the local copy looks current.
  bool SkipCache = false;
  // Local name below the batch directory (subdirectories must exist); empty means
  // the last element of the URL's path.
  std::string FileName{};
  // A not-found answer counts as done.
  bool Ignore404 = false;
  // Kept with the file's size-cache entry; another key makes the local copy stale
  // unless its size equals the remote size.
  std::string SelectionKey{};
  // The most bytes the body may have when its size is not known beforehand: a
  // body that runs past it fails and is not fetched again, so an endless body
  // cannot fill the disk. Documents read whole into memory get far less.
  int64_t MaxBytes = kMaxPackageFileBytes;
  // The 64 hexadecimal digits (either case) of the SHA-256 the body must have
  // (from the file's name or its listing); empty when none is known.
  std::string Sha256{};
  // The size in bytes the body must have (from the listing), -1 when unknown. A
  // present file of this size is current without a request; one of another
  // size is fetched again.
  int64_t Size = -1;
};

// What happened to one request of a batch.
enum class FileStatus {
  kDone,      // fetched (or, for a HEAD-only request, answered)
  kCurrent,   // the local copy was current: nothing fetched
  kNotFound,  // answered 404 or 403
  kFailed,    // anything else that went wrong
};

struct FileOutcome {
  FileStatus status = FileStatus::kDone;
  // The failure as the batch reports it ("not found (404) when getting <url>");
  // none for a success and for an ignored not-found answer.
  std::optional<core::Error> failure{};
};

// The outcome of every request of a batch, in request order.
struct BatchOutcome {
  std::vector<FileOutcome> files;

  bool Failed() const;
  // Every failure, one per line in request order; nothing when none failed.
  core::Status Failures() const;
};

// The download engine as the commands use it. A batch fetches files into one
// directory; only one batch runs at a time.
class Downloader {
 public:
  virtual ~Downloader() = default;

  // Files of the current batch finished so far (fetched, current, ignored or failed).
  virtual int64_t Complete() const = 0;
  // Files of the current batch that failed so far; once a batch has stopped,
  // every file it did not fetch.
  virtual int64_t Failed() const = 0;
  // Fetches the files into `dir` with at most `concurrency` requests at once,
  // each file tried at most `retries` times, and tells what happened to each. A
  // problem with `dir` fails the batch before any request; a local failure
  // that waiting cannot heal (no space, a read-only file system, ...) fails it
  // at once, naming the file. With `verbose` every retry is told, else only
  // the first of the batch.
  virtual core::Result<BatchOutcome> Download(std::span<const getter::Download> downloads,
                                              const std::string& dir, int concurrency, int retries,
                                              bool verbose) = 0;
  // Whether the file at `local_path` must be fetched from `url` (no selection key).
  virtual core::Result<bool> DownloadRequired(const std::string& url, const std::string& local_path) = 0;
  // The number the progress display shows as the batch's total.
  virtual void SetTotal(int total) = 0;
  virtual int Total() const = 0;
};

// The engine's output: the running command's standard output.
class Command {
 public:
  virtual ~Command() = default;
  // Prints the text and a line end.
  virtual void Println(std::string_view text) = 0;
};

// The name below the batch directory that the file of `download` gets: its
// FileName, else the last element of its URL's path (percent escapes undone,
// trailing "/" ignored). A URL that does not parse fails, FileName or not.
core::Result<std::string> LocalName(const Download& download);

// The failure of a file the server does not have (status 404 or 403).
const core::Error& ErrNotFound();

// The failure of a body beyond the most bytes its request allows (MaxBytes).
const core::Error& ErrBodyTooLarge();

// Whether fetching the file again cannot mend the failure: a body beyond its
// cap, or a lasting local failure (IsLastingLocalFailure).
bool FetchingAgainCannotHelp(const core::Error& failure);

// Whether a failure is one of the local file system's that waiting cannot heal:
// no space, a quota, a read-only file system, a refused permission, a name the
// file system does not take, a directory that is not there. A batch stops at
// the first such failure.
bool IsLastingLocalFailure(const core::Error& failure);

// The failure of a batch: what stopped it before any request, or the failures
// of its files joined one per line.
core::Status Failures(const core::Result<BatchOutcome>& batch);

}  // namespace getter
