#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/http_client.hpp"
#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

namespace getter {

// The download engine. A batch lists its directory once, decides per file
// whether the local copy is current (listed size, a HEAD for the remote size and
// the size cache), fetches the rest on a pool of workers with retries, and
// writes every body through a temporary file renamed into place when complete.
class CachedDownloader final : public Downloader {
 public:
  // `cache_dir` holds the size-cache file; empty turns the size cache off.
  CachedDownloader(ClientOptions options, std::string cache_dir);

  int64_t Complete() const override;
  core::Status Download(std::span<const getter::Download> downloads, const std::string& dir, int concurrency,
                        int retries, bool verbose) override;
  core::Result<bool> DownloadRequired(const std::string& url, const std::string& local_path) override;
  void SetTotal(int total) override;
  int Total() const override;

  void SetCacheDir(std::string dir) { cache_dir_ = std::move(dir); }

 private:
  // Failures of one batch in the order they happened.
  class ErrorQueue {
   public:
    void Push(core::Error error);
    std::vector<core::Error> Take() { return std::move(errors_); }

   private:
    std::mutex mutex_;
    std::vector<core::Error> errors_;
  };

  bool cacheOn() const { return !cache_dir_.empty(); }
  core::Status listDirectory(const std::string& dir);
  void runJob(HttpClient::Handle& http, const getter::Download& download, const std::string& dir, int retries,
              ErrorQueue& errors);
  bool required(HttpClient::Handle& http, const std::string& url, const std::string& local_path,
                const std::string& selection_key);
  core::Status fetchWithRetries(HttpClient::Handle& http, const std::string& url,
                                const std::string& local_path, int retries, bool skip_cache,
                                const std::string& selection_key);
  core::Status fetchOnce(HttpClient::Handle& http, const std::string& url, const std::string& local_path,
                         const std::string& selection_key);
  void addCompleted() { completed_.fetch_add(1, std::memory_order_relaxed); }
  void resetCompleted() { completed_.store(0, std::memory_order_relaxed); }

  HttpClient client_;
  std::atomic<int> total_{0};
  std::atomic<int64_t> completed_{0};
  // Regular files at the top of the batch directory, name to size; built before
  // the workers start and only read by them.
  std::unordered_map<std::string, int64_t> filepaths_;
  std::string cache_dir_;
  SizeCache filesizes_;
};

}  // namespace getter
