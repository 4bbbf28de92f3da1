#include "cmd/zelv-offline-downloader/downloader/http_client.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>

#include "buildinfo/buildinfo.hpp"

namespace getter {
namespace {

// Bodies arrive in pieces of up to this size: as large as the curl tool's, so a
// large body costs few system calls, and small enough for hundreds of requests.
constexpr long kReceiveBuffer = 100 * 1024;
// The longest a Run waits in one poll, so a deadline is never overslept by much.
constexpr std::chrono::milliseconds kMaxPoll{1000};

}  // namespace

// One easy handle with what its current request needs.
struct HttpClient::Request {
  util::curl::Easy easy;
  std::array<char, CURL_ERROR_SIZE> error{};
  uint64_t tag = 0;
  size_t slot = 0;  // index in in_flight_
  BodySink* sink = nullptr;
  bool started = false;
  std::optional<core::Error> failure{};
  uint64_t* answered = nullptr;  // the client's count of requests answered

  core::Status startBody() {
    started = true;
    ++*answered;
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return sink->Start(status);
  }

  static size_t writeBody(char* data, size_t /*one*/, size_t size, void* self) {
    auto& request = *static_cast<Request*>(self);
    core::Status written = request.started ? core::Status() : request.startBody();
    if (written) {
      written = request.sink->Write(std::string_view(data, size));
    }
    if (!written) {
      request.failure = std::move(written.error());
      return 0;  // aborts the transfer
    }
    return size;
  }

  static size_t discardBody(char* /*data*/, size_t /*one*/, size_t size, void* /*self*/) { return size; }

  // The outcome once libcurl is done with the transfer.
  core::Result<Response> finish(CURLcode code) {
    if (failure) {
      return std::unexpected(*failure);
    }
    if (code != CURLE_OK) {
      return core::fail("{}", util::curl::FailureText(code, error.data()));
    }
    if (sink != nullptr && !started) {
      CORE_TRY(startBody());
    }
    Response response;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.content_length = length;
    return response;
  }
};

ClientShare::ClientShare(ClientOptions options)
    : options_(std::move(options)),
      proxies_(options_.proxy.empty() ? util::curl::Proxies::FromEnvironment()
                                      : util::curl::Proxies::Only(options_.proxy)),
      share_(util::curl::NewShare()) {
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &ClientShare::lock);
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &ClientShare::unlock);
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  // Connections stay with each client's multi handle, which one thread drives.
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

void ClientShare::lock(CURL* /*curl*/, curl_lock_data data, curl_lock_access /*access*/, void* share) {
  static_cast<ClientShare*>(share)->locks_[data].lock();
}

void ClientShare::unlock(CURL* /*curl*/, curl_lock_data data, void* share) {
  static_cast<ClientShare*>(share)->locks_[data].unlock();
}

HttpClient::HttpClient(const ClientShare& share)
    : share_(share), multi_(util::curl::NewMulti()), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &HttpClient::onSocket);
  curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &HttpClient::onTimer);
  curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
}

HttpClient::~HttpClient() {
  for (const auto& request : in_flight_) {
    curl_multi_remove_handle(multi_.get(), request->easy.get());
  }
  // The easy handles go before the multi handle whose connections they used.
  in_flight_.clear();
  idle_.clear();
  multi_.reset();
  ::close(epoll_);
}

int HttpClient::onSocket(CURL* /*easy*/, curl_socket_t socket, int what, void* client, void* assigned) {
  auto& self = *static_cast<HttpClient*>(client);
  if (what == CURL_POLL_REMOVE) {
    ::epoll_ctl(self.epoll_, EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event event{};
  event.data.fd = socket;
  event.events = ((what & CURL_POLL_IN) != 0 ? EPOLLIN : 0U) | ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0U);
  if (assigned != nullptr) {
    ::epoll_ctl(self.epoll_, EPOLL_CTL_MOD, socket, &event);
  } else {
    ::epoll_ctl(self.epoll_, EPOLL_CTL_ADD, socket, &event);
    curl_multi_assign(self.multi_.get(), socket, &self);  // marks the socket as watched
  }
  return 0;
}

int HttpClient::onTimer(CURLM* /*multi*/, long timeout_ms, void* client) {
  auto& self = *static_cast<HttpClient*>(client);
  if (timeout_ms < 0) {
    self.timer_.reset();
  } else {
    self.timer_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

void HttpClient::act(curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(multi_.get(), socket, events, &running);
}

void HttpClient::KeepConnections(long count) {
  curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, std::max(count, 1L));
}

void HttpClient::StartHead(uint64_t tag, const std::string& url) {
  start(tag, url, nullptr);
}

void HttpClient::StartGet(uint64_t tag, const std::string& url, BodySink& sink) {
  start(tag, url, &sink);
}

void HttpClient::start(uint64_t tag, const std::string& url, BodySink* sink) {
  static const std::string user_agent = fmt::format("zelv-offline-downloader/{}", buildinfo::kVersion);
  std::unique_ptr<Request> request;
  if (!idle_.empty()) {
    request = std::move(idle_.back());
    idle_.pop_back();
  } else {
    request = std::make_unique<Request>();
    request->answered = &answered_;
  }
  if (!request->easy) {
    request->easy = util::curl::NewEasy();
    CURL* curl = request->easy.get();
    util::curl::Configure(
        curl,
        {.bounds = share_.options().bounds, .user_agent = user_agent, .error_buffer = request->error.data()});
    curl_easy_setopt(curl, CURLOPT_SHARE, share_.handle());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(curl, CURLOPT_PRIVATE, request.get());
  }
  CURL* curl = request->easy.get();
  request->tag = tag;
  request->sink = sink;
  request->error[0] = '\0';
  request->started = false;
  request->failure.reset();
  if (request->sink == nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Request::discardBody);
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Request::writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, request.get());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  util::curl::UseProxy(curl, share_.proxies(), url);
  if (const CURLMcode code = curl_multi_add_handle(multi_.get(), curl); code != CURLM_OK) {
    refused_.push_back({tag, core::fail("{}", curl_multi_strerror(code))});
    idle_.push_back(std::move(request));
    return;
  }
  request->slot = in_flight_.size();
  in_flight_.push_back(std::move(request));
}

void HttpClient::collect(std::vector<Completion>& done) {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) {
      continue;
    }
    Request* finished = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &finished);
    const CURLcode code = message->data.result;
    curl_multi_remove_handle(multi_.get(), message->easy_handle);
    if (finished->sink == nullptr) {
      ++answered_;  // a HEAD is answered when it ends
    }
    done.push_back({finished->tag, finished->finish(code)});
    // Swap-remove from the requests in flight; the handle waits for reuse.
    std::unique_ptr<Request> owned = std::move(in_flight_[finished->slot]);
    if (finished->slot + 1 != in_flight_.size()) {
      in_flight_[finished->slot] = std::move(in_flight_.back());
      in_flight_[finished->slot]->slot = finished->slot;
    }
    in_flight_.pop_back();
    owned->sink = nullptr;
    idle_.push_back(std::move(owned));
  }
}

void HttpClient::Run(std::chrono::steady_clock::time_point deadline, std::vector<Completion>& done) {
  const size_t before = done.size();
  // Requests that libcurl refused to take finish at once.
  std::ranges::move(refused_, std::back_inserter(done));
  refused_.clear();
  std::array<epoll_event, 256> events;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (timer_ && *timer_ <= now) {
      timer_.reset();  // the call may set a new one
      act(CURL_SOCKET_TIMEOUT, 0);
      collect(done);
    }
    if (done.size() > before || now >= deadline) {
      return;
    }
    auto wake = std::min(deadline, now + kMaxPoll);
    if (timer_) {
      wake = std::min(wake, *timer_);
    }
    // Rounded up, so a wait never ends just before its time and spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    for (int i = 0; i < ready; ++i) {
      const uint32_t got = events[i].events;
      act(events[i].data.fd, ((got & EPOLLIN) != 0 ? CURL_CSELECT_IN : 0) |
                                 ((got & EPOLLOUT) != 0 ? CURL_CSELECT_OUT : 0) |
                                 ((got & (EPOLLERR | EPOLLHUP)) != 0 ? CURL_CSELECT_ERR : 0));
    }
    collect(done);
  }
}

}  // namespace getter
