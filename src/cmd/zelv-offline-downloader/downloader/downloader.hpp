#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace getter {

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
};

// The download engine as the commands use it. A batch fetches files into one
// directory; only one batch runs at a time.
class Downloader {
 public:
  virtual ~Downloader() = default;

  // Files of the current batch finished so far (fetched, current, ignored or failed).
  virtual int64_t Complete() const = 0;
  // Fetches the files into `dir` on at most `concurrency` workers, each tried at
  // most `retries` times. All failures come back joined, one per line, after the
  // whole batch ran. `verbose` has no effect.
  virtual core::Status Download(std::span<const getter::Download> downloads, const std::string& dir,
                                int concurrency, int retries, bool verbose) = 0;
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

// The failure of a file the server does not have (status 404 or 403).
const core::Error& ErrNotFound();

}  // namespace getter
