#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "core/text.hpp"
#include "util/backoff.hpp"
#include "util/hash.hpp"
#include "util/paths.hpp"
#include "util/processors.hpp"
#include "util/redact.hpp"
#include "util/safepath.hpp"
#include "util/url.hpp"

namespace getter {
namespace {

using Clock = std::chrono::steady_clock;

constexpr mode_t kFileMode = 0640;
constexpr double kBackoffCap = 1000;
// The threads start with this many requests at once between them, whatever
// the concurrency, and each doubles its part, up to its share of the
// concurrency, whenever none of them finished for this long: a
// fast server is served best by a few busy connections (each one more costs a
// connection and its bookkeeping), a slow or distant one by many. Finished
// requests found after the thread was kept off the processor do not count as
// waiting, nor does the wait before the server began to answer a request
// since the window last grew: opening connections is slow on a busy machine
// even on loopback.
constexpr size_t kFirstWindow = 64;
constexpr std::chrono::milliseconds kWaitBeforeGrowing{50};
// A batch runs at most one thread for every this many of its files.
constexpr size_t kFilesPerThread = 8;

// The last element of the URL's path with percent escapes undone and trailing
// "/" ignored; empty when the path has none.
core::Result<std::string> lastPathElement(const std::string& url) {
  CORE_ASSIGN_OR_RETURN(const util::URL parsed, util::URL::Parse(url));
  std::string path = parsed.DecodedPath();
  while (path.ends_with('/')) {
    path.pop_back();
  }
  return path.substr(path.rfind('/') + 1);
}

// Every element of the relative `name` checked, so that joined to the batch
// directory it stays below it whatever the server or a caller put into it.
core::Status checkRelativeName(std::string_view name) {
  if (name.empty()) {
    return core::fail("the URL names no file");
  }
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    CORE_TRY(util::CheckPathComponent(name.substr(start, end - start)));
    start = end + 1;
  }
  return {};
}

// The cleaned `dir` with a "/" to put a relative name after ("" for "."): for a
// name whose every element is checked, the prefix and the name make the path
// util::JoinPath(dir, name) gives.
std::string pathPrefix(std::string_view dir) {
  std::string prefix = util::CleanPath(dir);
  if (prefix == ".") {
    return "";
  }
  if (prefix != "/") {
    prefix += '/';
  }
  return prefix;
}

void removeQuietly(const std::string& path) {
  ::unlink(path.c_str());
}

// The size of the regular file at `path`, nothing when there is none.
std::optional<int64_t> fileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return info.st_size;
}

// Writes a successful body to a file that reaches its final path only when it
// is whole and the body the request asked for: of the size announced, the size
// and digest the request expects. A body that runs past any size known for it
// or past the request's cap is refused as it arrives. The body of any other
// status is discarded.
class FileSink final : public BodySink {
 public:
  // `announced` is the size the HEAD gave, -1 when unknown.
  FileSink(std::filesystem::path final_path, const getter::Download& request, int64_t announced)
      : final_path_(std::move(final_path)), request_(request), announced_(announced) {}

  core::Status Start(long status) override {
    if (status >= 300) {
      return {};
    }
    CORE_ASSIGN_OR_RETURN(PendingFile file, PendingFile::Create(final_path_, kFileMode));
    file_.emplace(std::move(file));
    if (!request_.Sha256.empty()) {
      hasher_.emplace();
    }
    return {};
  }

  core::Status Write(std::string_view bytes) override {
    if (!file_) {
      return {};  // the body of a failure status
    }
    const int64_t size = file_->Size() + static_cast<int64_t>(bytes.size());
    if (request_.Size >= 0 && size > request_.Size) {
      return core::fail("body longer than the {} bytes expected", request_.Size);
    }
    if (announced_ >= 0 && size > announced_) {
      return core::fail("body longer than the {} bytes the server announced", announced_);
    }
    if (size > request_.MaxBytes) {
      return std::unexpected(
          core::wrapf(ErrBodyTooLarge(), "body larger than the {} bytes allowed", request_.MaxBytes));
    }
    if (hasher_) {
      hasher_->Update(bytes);
    }
    return file_->Write(bytes);
  }

  int64_t Size() const { return file_ ? file_->Size() : 0; }

  // Puts the body at its final path if it is whole: `content_length` is the
  // response's, -1 when it had none.
  core::Status Commit(int64_t content_length) {
    if (!file_) {
      return core::fail("no body");
    }
    const int64_t received = file_->Size();
    if (content_length >= 0 && received != content_length) {
      return core::fail("incomplete body: {} of {} bytes", received, content_length);
    }
    if (announced_ >= 0 && received != announced_) {
      return core::fail("body of {} bytes where the server announced {}", received, announced_);
    }
    if (request_.Size >= 0 && received != request_.Size) {
      return core::fail("body of {} bytes where {} were expected", received, request_.Size);
    }
    if (hasher_) {
      if (const std::string digest = util::Hex(hasher_->Finish());
          digest != core::to_lower(request_.Sha256)) {
        return core::fail("body with SHA-256 {} where {} was expected", digest, request_.Sha256);
      }
    }
    return file_->Commit();
  }

 private:
  const std::filesystem::path final_path_;
  const getter::Download& request_;
  const int64_t announced_;
  std::optional<PendingFile> file_;
  std::optional<util::Sha256Hasher> hasher_;
};

}  // namespace

core::Result<std::string> LocalName(const Download& download) {
  CORE_ASSIGN_OR_RETURN(std::string url_name, lastPathElement(download.URL));
  return download.FileName.empty() ? url_name : download.FileName;
}

const core::Error& ErrNotFound() {
  static const core::Error err("not found (404)");
  return err;
}

bool BatchOutcome::Failed() const {
  return std::ranges::any_of(files, [](const FileOutcome& file) { return file.failure.has_value(); });
}

core::Status BatchOutcome::Failures() const {
  std::vector<core::Error> failures;
  for (const FileOutcome& file : files) {
    if (file.failure) {
      failures.push_back(*file.failure);
    }
  }
  if (auto joined = core::join(std::move(failures))) {
    return std::unexpected(*joined);
  }
  return {};
}

const core::Error& ErrBodyTooLarge() {
  static const core::Error err("body too large");
  return err;
}

bool FetchingAgainCannotHelp(const core::Error& failure) {
  return core::is(failure, ErrBodyTooLarge()) || IsLastingLocalFailure(failure);
}

bool IsLastingLocalFailure(const core::Error& failure) {
  const auto* number = core::as<SystemErrorNumber>(failure);
  if (number == nullptr) {
    return false;
  }
  switch (number->value) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case EACCES:
    case EPERM:
    case ENAMETOOLONG:
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return true;
    default: return false;
  }
}

core::Status Failures(const core::Result<BatchOutcome>& batch) {
  return batch ? batch->Failures() : std::unexpected(batch.error());
}

// One batch: its requests, their outcomes, and the loops that run them.
class CachedDownloader::Batch {
 public:
  Batch(CachedDownloader& engine, std::span<const getter::Download> requests, const std::string& dir,
        int retries, bool verbose)
      : engine_(engine),
        requests_(requests),
        dir_prefix_(pathPrefix(dir)),
        retries_(retries),
        verbose_(verbose),
        jobs_(requests.size()) {
    outcome_.files.resize(requests.size());
  }

  // Runs the requests on `clients`, each with at most its share of `concurrency`
  // in flight; the calling thread drives the first.
  void Run(std::span<const std::unique_ptr<HttpClient>> clients, size_t concurrency) {
    const size_t loops = clients.size();
    const auto slots = [&](size_t loop) { return concurrency / loops + (loop < concurrency % loops ? 1 : 0); };
    const size_t first_window = std::max<size_t>(1, kFirstWindow / loops);
    std::vector<std::jthread> threads;
    for (size_t loop = 1; loop < loops; ++loop) {
      try {
        threads.emplace_back([this, &clients, loop, count = slots(loop), first_window] {
          runLoop(*clients[loop], count, first_window);
        });
      } catch (const std::system_error&) {
        break;  // the system allows no more threads: the loops running share the requests
      }
    }
    runLoop(*clients[0], slots(0), first_window);
  }

  // The outcome of every request, or the lasting local failure that stopped
  // the batch; a stopped batch counts every file it did not fetch as failed.
  core::Result<BatchOutcome> Take() {
    if (stopped()) {
      engine_.countStopped(static_cast<int64_t>(requests_.size()), fetched_.load(std::memory_order_relaxed));
      return std::unexpected(*stop_cause_);
    }
    return std::move(outcome_);
  }

 private:
  enum class Phase { kHeadOnly, kHead, kGet, kBackoff };

  struct Job {
    std::string local_path;
    Phase phase = Phase::kGet;
    int attempt = 0;
    int64_t local_size = 0;
    int64_t remote_size = -1;  // as the HEAD announced it, -1 when unknown
    // Only while a GET runs: a batch holds a job for each of its files.
    std::unique_ptr<FileSink> sink;
    Clock::time_point retry_at{};
  };

  // A job waiting for its back-off, earliest first.
  struct Waiting {
    Clock::time_point at;
    size_t index;
    bool operator>(const Waiting& other) const { return at > other.at; }
  };

  void runLoop(HttpClient& client, size_t slots, size_t first_window) {
    std::priority_queue<Waiting, std::vector<Waiting>, std::greater<>> waiting;
    std::vector<HttpClient::Completion> done;
    size_t window = std::min(slots, first_window);
    size_t active = 0;  // jobs in flight or waiting to retry
    uint64_t answered_before_growing = client.Answered();
    bool more = true;
    for (;;) {
      if (stopped()) {  // nothing more is started or tried again
        more = false;
        active -= waiting.size();
        waiting = {};
      }
      while (more && active < window) {
        const size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= jobs_.size()) {
          more = false;
        } else if (begin(client, index)) {
          ++active;
        }
      }
      for (auto now = Clock::now(); !waiting.empty() && waiting.top().at <= now; waiting.pop()) {
        startGet(client, waiting.top().index);
      }
      if (active == 0) {
        return;
      }
      const Clock::time_point now = Clock::now();
      Clock::time_point deadline = waiting.empty() ? now + std::chrono::seconds(1) : waiting.top().at;
      const bool may_grow = more && active >= window && window < slots;
      const bool answered = client.Answered() > answered_before_growing;
      if (may_grow) {
        deadline = std::min(deadline, now + kWaitBeforeGrowing);
      }
      done.clear();
      client.Run(deadline, done);
      if (may_grow && answered && done.empty() && Clock::now() - now >= kWaitBeforeGrowing) {
        window = std::min(slots, 2 * window);
        answered_before_growing = client.Answered();
      }
      for (HttpClient::Completion& completion : done) {
        const size_t index = completion.tag;
        if (!advance(client, index, std::move(completion.response))) {
          --active;
        } else if (jobs_[index].phase == Phase::kBackoff) {
          waiting.push({jobs_[index].retry_at, index});
        }
      }
    }
  }

  // Starts request `index`; false when it finished at once.
  bool begin(HttpClient& client, size_t index) {
    const getter::Download& request = requests_[index];
    Job& job = jobs_[index];
    // The URL is parsed even when the file is named, so a bad URL never costs a local copy.
    auto name = LocalName(request);
    if (!name) {
      outcome_.files[index] = {FileStatus::kFailed, name.error()};
      engine_.addFailed();
      return false;
    }
    if (auto checked = checkRelativeName(*name); !checked) {
      finish(index, std::unexpected(checked.error()));
      return false;
    }
    job.local_path = dir_prefix_ + *name;
    if (request.Head) {
      job.phase = Phase::kHeadOnly;
      client.StartHead(index, request.URL);
      return true;
    }
    const std::optional<int64_t> local_size = engine_.localSize(*name);
    if (!local_size) {
      startGet(client, index);  // absent: no HEAD
      return true;
    }
    if (request.Size >= 0 && !request.SkipCache) {
      // The expected size decides without asking the service: a body lands
      // only when whole and checked, so a copy of that size is the file, and
      // one of another size was cut or changed since.
      if (*local_size == request.Size) {
        finish(index, FileStatus::kCurrent);
        return false;
      }
      removeQuietly(job.local_path);
      startGet(client, index);
      return true;
    }
    job.local_size = *local_size;
    job.phase = Phase::kHead;
    client.StartHead(index, request.URL);
    return true;
  }

  void startGet(HttpClient& client, size_t index) {
    const getter::Download& request = requests_[index];
    Job& job = jobs_[index];
    job.phase = Phase::kGet;
    ++job.attempt;
    job.sink = std::make_unique<FileSink>(job.local_path, request, job.remote_size);
    client.StartGet(index, request.URL, *job.sink);
  }

  // Takes the next step of request `index` after a response; false when it finished.
  bool advance(HttpClient& client, size_t index, core::Result<Response> response) {
    const getter::Download& request = requests_[index];
    Job& job = jobs_[index];
    switch (job.phase) {
      case Phase::kHeadOnly:
        outcome_.files[index] = response ? FileOutcome{FileStatus::kDone}
                                         : FileOutcome{FileStatus::kFailed, response.error()};
        return false;
      case Phase::kHead: {
        if (stopped()) {
          return false;
        }
        const int64_t remote = response ? response->content_length : -1;
        if (engine_.isCurrent(job.local_path, job.local_size, remote, request.SelectionKey) &&
            !request.SkipCache) {
          finish(index, FileStatus::kCurrent);
          return false;
        }
        job.remote_size = remote;
        startGet(client, index);
        return true;
      }
      case Phase::kGet: {
        core::Status fetched = store(job, request, std::move(response));
        job.sink.reset();
        if (fetched) {
          finish(index, FileStatus::kDone);
          return false;
        }
        const core::Error& failure = fetched.error();
        if (IsLastingLocalFailure(failure)) {
          stop(failure, request);
        }
        if (stopped() || core::is(failure, ErrNotFound()) || FetchingAgainCannotHelp(failure) ||
            job.attempt >= retries_) {
          finish(index, std::unexpected(failure));
          return false;
        }
        noteRetry(request, job.attempt + 1, failure);
        job.phase = Phase::kBackoff;
        job.retry_at = Clock::now() + util::ExponentialBackoff(job.attempt, kBackoffCap);
        return true;
      }
      case Phase::kBackoff: break;
    }
    return false;
  }

  // Puts a complete GET body in place, or tells why not.
  core::Status store(Job& job, const getter::Download& request, core::Result<Response> response) {
    CORE_TRY(response);
    if (response->status == 404 || response->status == 403) {
      return std::unexpected(ErrNotFound());
    }
    if (response->status >= 300) {
      return core::fail("bad status code: {}", response->status);
    }
    const int64_t received = job.sink->Size();
    const int64_t announced = response->content_length;
    CORE_TRY(job.sink->Commit(announced));
    if (engine_.cacheOn() && (announced >= 0 || job.remote_size >= 0)) {
      engine_.filesizes_.Store(job.local_path, {received, request.SelectionKey});
    }
    return {};
  }

  void finish(size_t index, core::Result<FileStatus> result) {
    const getter::Download& request = requests_[index];
    FileOutcome& outcome = outcome_.files[index];
    if (result) {
      outcome.status = *result;
    } else if (core::is(result.error(), ErrNotFound())) {
      outcome.status = FileStatus::kNotFound;
    } else {
      outcome.status = FileStatus::kFailed;
    }
    if (!result && !(request.Ignore404 && outcome.status == FileStatus::kNotFound)) {
      outcome.failure = failureLine(result.error(), request);
      engine_.addFailed();
    } else {
      fetched_.fetch_add(1, std::memory_order_relaxed);
    }
    engine_.addCompleted();
    jobs_[index] = Job{};  // its memory serves the files still to come
  }

  static core::Error failureLine(const core::Error& failure, const getter::Download& request) {
    return util::RedactedWrapf(failure, "{} when getting {}", failure, request.URL);
  }

  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

  // Stops the batch at its first lasting local failure: the files still to
  // fetch would meet it too.
  void stop(const core::Error& failure, const getter::Download& request) {
    std::call_once(stop_once_, [&] {
      stop_cause_ = failureLine(failure, request);
      stopped_.store(true, std::memory_order_release);
    });
  }

  // Tells that a request is tried again: each retry with --verbose, else once a
  // batch, so that a long wait on a failing service is never silent.
  void noteRetry(const getter::Download& request, int attempt, const core::Error& cause) {
    if (verbose_) {
      engine_.notice(
          fmt::format("retrying {} (attempt {} of {}): {}", request.URL, attempt, retries_, cause));
    } else if (!told_of_retries_.exchange(true, std::memory_order_relaxed)) {
      engine_.notice(fmt::format(
          "Warning: failed requests are being retried ({} when getting {}); --verbose shows each retry",
          cause, request.URL));
    }
  }

  CachedDownloader& engine_;
  const std::span<const getter::Download> requests_;
  // What the batch directory puts before a checked relative name to give the
  // cleaned path util::JoinPath would: cleaned once, not once per file.
  const std::string dir_prefix_;
  const int retries_;
  const bool verbose_;
  // Each job and outcome is touched only by the loop that took its index.
  std::vector<Job> jobs_;
  BatchOutcome outcome_;
  std::atomic<size_t> next_{0};
  std::atomic<int64_t> fetched_{0};  // requests finished without a failure
  std::atomic<bool> told_of_retries_{false};
  std::once_flag stop_once_;
  std::atomic<bool> stopped_{false};
  std::optional<core::Error> stop_cause_;  // set once, before stopped_
};

CachedDownloader::CachedDownloader(ClientOptions options, std::string cache_dir, NoticeFunc notice)
    : share_(std::move(options)), notice_(std::move(notice)), cache_dir_(std::move(cache_dir)) {}

void CachedDownloader::PrintNotice(std::string_view line) {
  std::cerr << line << '\n' << std::flush;
}

void CachedDownloader::notice(std::string_view line) {
  const std::string shown = util::RedactURLCredentials(line);
  const std::lock_guard lock(notice_mutex_);
  notice_(shown);
}

CachedDownloader::~CachedDownloader() = default;

int64_t CachedDownloader::Complete() const {
  return completed_.load(std::memory_order_relaxed);
}

int64_t CachedDownloader::Failed() const {
  return failed_.load(std::memory_order_relaxed);
}

void CachedDownloader::SetTotal(int total) {
  total_.store(total, std::memory_order_relaxed);
}

int CachedDownloader::Total() const {
  return total_.load(std::memory_order_relaxed);
}

core::Status CachedDownloader::openDirectory(const std::string& dir, bool any_requests) {
  batch_dir_.reset();
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    const core::Error cause = SystemError("stat", dir, errno);
    return std::unexpected(core::wrapf(cause, "something went wrong with destination {}: {}", dir, cause));
  }
  if (!S_ISDIR(info.st_mode)) {
    return core::fail("destination {} must be a directory", dir);
  }
  if (!any_requests) {
    return {};  // nothing to look up, and nothing to clean before this directory is written
  }
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    return std::unexpected(SystemError("open", dir, errno));
  }
  batch_dir_.reset(stream);
  // Names only: the entries a request needs are looked up when it starts, so a
  // batch pays for its own files rather than for every file in the directory.
  const int fd = ::dirfd(stream);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      break;
    }
    if (entry->d_type != DT_DIR && IsTemporaryName(entry->d_name)) {
      ::unlinkat(fd, entry->d_name, 0);  // left behind by a killed run
    }
  }
  if (errno != 0) {
    return std::unexpected(SystemError("open", dir, errno));
  }
  return {};
}

core::Result<BatchOutcome> CachedDownloader::Download(std::span<const getter::Download> downloads,
                                                      const std::string& dir, int concurrency, int retries,
                                                      bool verbose) {
  resetCompleted();
  CORE_TRY(openDirectory(dir, !downloads.empty()));
  const std::string cache_path = cacheOn() ? util::JoinPath(cache_dir_, SizeCache::kFileName) : "";
  if (cacheOn()) {
    filesizes_.Load(cache_path);
  }

  Batch batch(*this, downloads, dir, retries, verbose);
  if (!downloads.empty()) {
    const size_t in_flight = std::min(downloads.size(), static_cast<size_t>(std::max(concurrency, 1)));
    // One thread on each usable processor, every thread driving its share of the
    // concurrency over its own connections, so the per-file work (a request, a
    // file created and linked) is spread over all of them; a batch of a few
    // files runs on the calling thread, as starting threads would cost it more
    // than they share out.
    const size_t threads =
        std::clamp<size_t>(downloads.size() / kFilesPerThread, 1, std::min<size_t>(in_flight, util::UsableProcessors()));
    while (clients_.size() < threads) {
      clients_.push_back(std::make_unique<HttpClient>(share_));
    }
    const std::span<const std::unique_ptr<HttpClient>> used(clients_.data(), threads);
    for (size_t i = 0; i < threads; ++i) {
      used[i]->KeepConnections(static_cast<long>(in_flight / threads + 1));
    }
    batch.Run(used, in_flight);
  }
  batch_dir_.reset();
  CORE_ASSIGN_OR_RETURN(BatchOutcome outcome, batch.Take());
  if (!outcome.Failed() && cacheOn()) {
    (void)filesizes_.Save(cache_path);  // a cache that cannot be written only costs HEAD requests later
  }
  return outcome;
}

std::optional<int64_t> CachedDownloader::localSize(std::string_view name) const {
  // Relative to the open directory: one path element to resolve instead of the
  // whole path, for directories of many thousand files.
  struct stat info {};
  if (::fstatat(::dirfd(batch_dir_.get()), std::string(name).c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return info.st_size;
}

bool CachedDownloader::isCurrent(const std::string& local_path, int64_t local_size, int64_t remote_size,
                                 const std::string& selection_key) {
  if (remote_size >= 0) {
    if (cacheOn()) {
      const auto entry = filesizes_.Find(local_path);
      if (entry && entry->Remote == remote_size && entry->Selection == selection_key) {
        return true;  // recorded at download: the local copy may have been rewritten since
      }
    }
    if (local_size == remote_size) {
      if (cacheOn()) {
        filesizes_.Store(local_path, {remote_size, selection_key});
      }
      return true;
    }
  }
  removeQuietly(local_path);
  return false;
}

core::Result<bool> CachedDownloader::DownloadRequired(const std::string& url, const std::string& local_path) {
  const std::optional<int64_t> local_size = fileSize(local_path);
  if (!local_size) {
    return true;
  }
  HttpClient client(share_);
  std::vector<HttpClient::Completion> done;
  client.StartHead(0, url);
  while (done.empty()) {
    client.Run(Clock::now() + std::chrono::seconds(1), done);
  }
  const int64_t remote = done.front().response ? done.front().response->content_length : -1;
  return !isCurrent(local_path, *local_size, remote, "");
}

}  // namespace getter
