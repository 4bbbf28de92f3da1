#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "core/text.hpp"
#include "util/backoff.hpp"
#include "util/paths.hpp"
#include "util/redact.hpp"
#include "util/safepath.hpp"

namespace getter {
namespace {

constexpr mode_t kFileMode = 0640;
constexpr double kBackoffCap = 1000;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The last element of the URL's path with percent escapes undone and trailing
// "/" ignored; empty when the path has none.
core::Result<std::string> lastPathElement(const std::string& url) {
  const std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  char* raw_path = nullptr;
  CURLUcode rc = parsed ? curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  if (rc == CURLUE_OK) {
    rc = curl_url_get(parsed.get(), CURLUPART_PATH, &raw_path, CURLU_URLDECODE);
  }
  const std::unique_ptr<char, CurlStringDeleter> owned_path(raw_path);
  if (rc != CURLUE_OK) {
    return std::unexpected(util::RedactedErrorf("parse {}: {}", core::quote(url), curl_url_strerror(rc)));
  }
  std::string_view path(raw_path);
  while (path.ends_with('/')) {
    path.remove_suffix(1);
  }
  return std::string(path.substr(path.rfind('/') + 1));
}

// `dir` joined with the relative `name` and cleaned. Every element of the name is
// checked, so the result stays below `dir` whatever the server or a caller put
// into the name.
core::Result<std::string> localPathFor(const std::string& dir, std::string_view name) {
  if (name.empty()) {
    return core::fail("the URL names no file");
  }
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (auto checked = util::CheckPathComponent(name.substr(start, end - start)); !checked) {
      return std::unexpected(checked.error());
    }
    start = end + 1;
  }
  return util::JoinPath(dir, name);
}

std::string_view baseName(std::string_view path) {
  return path.substr(path.rfind('/') + 1);
}

void removeQuietly(const std::string& path) {
  ::unlink(path.c_str());
}

// Writes a successful body to a file that reaches the final path only when
// complete; discards any other body.
class FileSink final : public BodySink {
 public:
  explicit FileSink(std::filesystem::path final_path) : final_path_(std::move(final_path)) {}

  core::Status Start(long status) override {
    if (status >= 300) {
      return {};
    }
    auto file = PendingFile::Create(final_path_, kFileMode);
    if (!file) {
      return std::unexpected(file.error());
    }
    file_.emplace(std::move(*file));
    return {};
  }

  core::Status Write(std::string_view bytes) override {
    return file_ ? file_->Write(bytes) : core::Status();  // no file: the body of a failure status
  }

  // Puts the complete body in place; `expected_size` (-1 when unknown) must
  // match what was written.
  core::Status Commit(int64_t expected_size) {
    const int64_t written = file_ ? file_->Size() : 0;
    if (!file_ || (expected_size >= 0 && written != expected_size)) {
      return core::fail("incomplete body: {} of {} bytes", written, expected_size);
    }
    return file_->Commit();
  }

 private:
  const std::filesystem::path final_path_;
  std::optional<PendingFile> file_;
};

}  // namespace

const core::Error& ErrNotFound() {
  static const core::Error err("not found (404)");
  return err;
}

CachedDownloader::CachedDownloader(ClientOptions options, std::string cache_dir)
    : client_(std::move(options)), cache_dir_(std::move(cache_dir)) {}

int64_t CachedDownloader::Complete() const {
  return completed_.load(std::memory_order_relaxed);
}

void CachedDownloader::SetTotal(int total) {
  total_.store(total, std::memory_order_relaxed);
}

int CachedDownloader::Total() const {
  return total_.load(std::memory_order_relaxed);
}

void CachedDownloader::ErrorQueue::Push(core::Error error) {
  const std::lock_guard lock(mutex_);
  errors_.push_back(std::move(error));
}

core::Status CachedDownloader::listDirectory(const std::string& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    const core::Error cause = SystemError("stat", dir, errno);
    return std::unexpected(core::wrapf(cause, "something went wrong with destination {}: {}", dir, cause));
  }
  if (!S_ISDIR(info.st_mode)) {
    return core::fail("destination {} must be a directory", dir);
  }
  filepaths_.clear();
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    std::string name = entry.path().filename().string();
    if (IsTemporaryName(name)) {
      removeQuietly(entry.path().string());  // left behind by a killed run
      continue;
    }
    std::error_code entry_error;
    if (entry.is_directory(entry_error) || entry_error) {
      continue;
    }
    const uintmax_t size = entry.file_size(entry_error);
    if (!entry_error) {
      filepaths_.emplace(std::move(name), static_cast<int64_t>(size));
    }
  }
  if (error) {
    return std::unexpected(SystemError("open", dir, error.value()));
  }
  return {};
}

core::Status CachedDownloader::Download(std::span<const getter::Download> downloads, const std::string& dir,
                                        int concurrency, int retries, bool /*verbose*/) {
  resetCompleted();
  if (auto listed = listDirectory(dir); !listed) {
    return listed;
  }
  const std::string cache_path = cacheOn() ? util::JoinPath(cache_dir_, SizeCache::kFileName) : "";
  if (cacheOn()) {
    filesizes_.Load(cache_path);
  }

  ErrorQueue errors;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    HttpClient::Handle http = client_.Acquire();
    for (size_t i = next++; i < downloads.size(); i = next++) {
      runJob(http, downloads[i], dir, retries, errors);
    }
  };
  const size_t workers = std::min(downloads.size(), static_cast<size_t>(std::max(concurrency, 1)));
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers > 0 ? workers - 1 : 0);
    for (size_t i = 1; i < workers; ++i) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the system allows no more threads: the ones running share the jobs
      }
    }
    if (workers > 0) {
      work();  // the calling thread is one of the workers
    }
  }

  if (auto failed = core::join(errors.Take())) {
    return std::unexpected(*failed);
  }
  if (cacheOn()) {
    (void)filesizes_.Save(cache_path);  // a cache that cannot be written only costs HEAD requests later
  }
  return {};
}

void CachedDownloader::runJob(HttpClient::Handle& http, const getter::Download& download,
                              const std::string& dir, int retries, ErrorQueue& errors) {
  // The URL is parsed even when the file is named, so a bad URL never costs a local copy.
  const auto url_name = lastPathElement(download.URL);
  if (!url_name) {
    errors.Push(url_name.error());
    return;
  }
  const auto local_path = localPathFor(dir, download.FileName.empty() ? *url_name : download.FileName);
  if (download.Head) {
    if (auto head = http.Head(download.URL); !head) {
      errors.Push(head.error());
    }
    return;
  }
  core::Status fetched = local_path ? fetchWithRetries(http, download.URL, *local_path, retries,
                                                       download.SkipCache, download.SelectionKey)
                                    : std::unexpected(local_path.error());
  if (!fetched && !(download.Ignore404 && core::is(fetched.error(), ErrNotFound()))) {
    errors.Push(util::RedactedWrapf(fetched.error(), "{} when getting {}", fetched.error(), download.URL));
  }
  addCompleted();
}

core::Result<bool> CachedDownloader::DownloadRequired(const std::string& url, const std::string& local_path) {
  HttpClient::Handle http = client_.Acquire();
  return required(http, url, local_path, "");
}

bool CachedDownloader::required(HttpClient::Handle& http, const std::string& url,
                                const std::string& local_path, const std::string& selection_key) {
  int64_t local_size = 0;
  if (filepaths_.empty()) {
    struct stat info {};
    if (::stat(local_path.c_str(), &info) != 0) {
      return true;
    }
    local_size = info.st_size;
  } else {
    const auto listed = filepaths_.find(std::string(baseName(local_path)));
    if (listed == filepaths_.end()) {
      removeQuietly(local_path);
      return true;
    }
    local_size = listed->second;
  }

  const auto head = http.Head(url);
  if (!head || head->content_length < 0) {
    removeQuietly(local_path);
    return true;
  }
  const int64_t remote_size = head->content_length;
  if (cacheOn()) {
    const auto entry = filesizes_.Find(local_path);
    if (entry && entry->Remote == remote_size && entry->Selection == selection_key) {
      return false;  // recorded at download: the local copy may have been rewritten since
    }
    filesizes_.Store(local_path, {remote_size, selection_key});
  }
  if (local_size == remote_size) {
    return false;
  }
  removeQuietly(local_path);
  return true;
}

core::Status CachedDownloader::fetchWithRetries(HttpClient::Handle& http, const std::string& url,
                                                const std::string& local_path, int retries, bool skip_cache,
                                                const std::string& selection_key) {
  if (!required(http, url, local_path, selection_key) && !skip_cache) {
    return {};
  }
  for (int attempt = 1;; ++attempt) {
    core::Status fetched = fetchOnce(http, url, local_path, selection_key);
    if (fetched || core::is(fetched.error(), ErrNotFound()) || attempt >= retries) {
      return fetched;
    }
    std::this_thread::sleep_for(util::ExponentialBackoff(attempt, kBackoffCap));
  }
}

core::Status CachedDownloader::fetchOnce(HttpClient::Handle& http, const std::string& url,
                                         const std::string& local_path, const std::string& selection_key) {
  FileSink sink(local_path);
  const auto response = http.Get(url, sink);
  if (!response) {
    return std::unexpected(response.error());
  }
  if (response->status < 300) {
    if (cacheOn() && response->content_length >= 0) {
      filesizes_.Store(local_path, {response->content_length, selection_key});
    }
    return sink.Commit(response->content_length);
  }
  if (response->status == 404 || response->status == 403) {
    return std::unexpected(ErrNotFound());
  }
  return core::fail("bad status code: {}", response->status);
}

}  // namespace getter
