#pragma once

#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/http_client.hpp"
#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

namespace getter {

// The download engine. A batch lists its directory once, decides per file
// whether the local copy is current (its size, the size the request expects, a
// HEAD for the remote size and the size cache), and fetches the rest with
// retries, writing every body through a temporary file that reaches its final
// path only when complete, of the announced size and with the expected digest.
// A lasting local failure (a full or read-only file system, ...) stops the
// batch, since every file would meet it. The requests run on one thread per
// processor, each driving many transfers at once over its own connections.
class CachedDownloader final : public Downloader {
 public:
  // Where the engine tells of retries, one line at a time.
  using NoticeFunc = std::function<void(std::string_view line)>;
  // Writes the line to standard error.
  static void PrintNotice(std::string_view line);

  // `cache_dir` holds the size-cache file; empty turns the size cache off.
  CachedDownloader(ClientOptions options, std::string cache_dir, NoticeFunc notice = &PrintNotice);
  ~CachedDownloader() override;

  int64_t Complete() const override;
  int64_t Failed() const override;
  core::Result<BatchOutcome> Download(std::span<const getter::Download> downloads, const std::string& dir,
                                      int concurrency, int retries, bool verbose) override;
  core::Result<bool> DownloadRequired(const std::string& url, const std::string& local_path) override;
  void SetTotal(int total) override;
  int Total() const override;

  void SetCacheDir(std::string dir) { cache_dir_ = std::move(dir); }

 private:
  class Batch;

  bool cacheOn() const { return !cache_dir_.empty(); }
  // Checks that the batch directory is one and, for a batch with requests,
  // opens it for their lookups and removes the temporary files a killed run
  // left in it.
  core::Status openDirectory(const std::string& dir, bool any_requests);
  // The size of the regular file `name` (relative to the batch directory),
  // nothing when there is none.
  std::optional<int64_t> localSize(std::string_view name) const;
  // Whether a local copy of `local_size` bytes is current given the remote
  // size (-1 when unknown); a copy that is not is removed.
  bool isCurrent(const std::string& local_path, int64_t local_size, int64_t remote_size,
                 const std::string& selection_key);
  void addCompleted() { completed_.fetch_add(1, std::memory_order_relaxed); }
  void addFailed() { failed_.fetch_add(1, std::memory_order_relaxed); }
  // A stopped batch of `requests` has ended having fetched `fetched`: the rest failed.
  void countStopped(int64_t requests, int64_t fetched) {
    failed_.store(requests - fetched, std::memory_order_relaxed);
    completed_.store(requests, std::memory_order_relaxed);
  }
  void resetCompleted() {
    completed_.store(0, std::memory_order_relaxed);
    failed_.store(0, std::memory_order_relaxed);
  }
  // Passes a line, its credentials hidden, to the notice function, one at a time.
  void notice(std::string_view line);

  ClientShare share_;
  const NoticeFunc notice_;
  std::mutex notice_mutex_;
  // One per thread a batch runs on, kept with their connections between batches.
  std::vector<std::unique_ptr<HttpClient>> clients_;
  std::atomic<int> total_{0};
  std::atomic<int64_t> completed_{0};
  std::atomic<int64_t> failed_{0};
  // The directory of the running batch, read by its requests.
  std::unique_ptr<DIR, int (*)(DIR*)> batch_dir_{nullptr, &::closedir};
  std::string cache_dir_;
  SizeCache filesizes_;
};

}  // namespace getter
