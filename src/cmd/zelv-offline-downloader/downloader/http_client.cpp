#include "cmd/zelv-offline-downloader/downloader/http_client.hpp"

#include <optional>

#include "buildinfo/buildinfo.hpp"

namespace getter {
namespace {

// The platform's usual limits: a connection is given 30 s, a redirect chain 10 hops.
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kMaxRedirects = 10;
// Bodies arrive in pieces of up to this size: as large as the curl tool's, so a
// large body costs few system calls, and small enough for hundreds of workers.
constexpr long kReceiveBuffer = 100 * 1024;

void initCurlOnce() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

struct GetContext {
  CURL* curl = nullptr;
  BodySink* sink = nullptr;
  bool started = false;
  std::optional<core::Error> failure{};

  core::Status start() {
    started = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return sink->Start(status);
  }
};

size_t writeBody(char* data, size_t /*one*/, size_t size, void* user) {
  auto& context = *static_cast<GetContext*>(user);
  core::Status written = context.started ? core::Status() : context.start();
  if (written) {
    written = context.sink->Write(std::string_view(data, size));
  }
  if (!written) {
    context.failure = std::move(written.error());
    return 0;  // aborts the transfer
  }
  return size;
}

size_t discardBody(char* /*data*/, size_t /*one*/, size_t size, void* /*user*/) {
  return size;
}

}  // namespace

HttpClient::Easy::~Easy() {
  curl_easy_cleanup(curl);
}

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {
  initCurlOnce();
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &HttpClient::lockShared);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlockShared);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  // Connections stay with their handle: libcurl's shared connection cache is not
  // safe for handles that run on different threads at the same time.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient() {
  idle_.clear();  // handles go before the share they use
  curl_share_cleanup(share_);
}

void HttpClient::lockShared(CURL* /*curl*/, curl_lock_data data, curl_lock_access /*access*/, void* client) {
  static_cast<HttpClient*>(client)->share_locks_[data].lock();
}

void HttpClient::unlockShared(CURL* /*curl*/, curl_lock_data data, void* client) {
  static_cast<HttpClient*>(client)->share_locks_[data].unlock();
}

HttpClient::Handle HttpClient::Acquire() {
  {
    const std::lock_guard lock(idle_mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Easy> easy = std::move(idle_.back());
      idle_.pop_back();
      return Handle(*this, std::move(easy));
    }
  }
  return Handle(*this, newEasy());
}

std::unique_ptr<HttpClient::Easy> HttpClient::newEasy() {
  static const std::string user_agent = fmt::format("zelv-offline-downloader/{}", buildinfo::kVersion);
  auto easy = std::make_unique<Easy>();
  easy->curl = curl_easy_init();
  CURL* curl = easy->curl;
  curl_easy_setopt(curl, CURLOPT_SHARE, share_);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, easy->error.data());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.time_limit.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (!options_.proxy.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, options_.proxy.c_str());
  }
  return easy;
}

void HttpClient::release(std::unique_ptr<Easy> easy) {
  const std::lock_guard lock(idle_mutex_);
  idle_.push_back(std::move(easy));
}

HttpClient::Handle::Handle(Handle&& other) noexcept : client_(other.client_), easy_(std::move(other.easy_)) {}

HttpClient::Handle::~Handle() {
  if (easy_) {
    client_->release(std::move(easy_));
  }
}

core::Result<Response> HttpClient::Handle::Head(const std::string& url) {
  curl_easy_setopt(easy_->curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy_->curl, CURLOPT_WRITEFUNCTION, &discardBody);
  return perform(url);
}

core::Result<Response> HttpClient::Handle::Get(const std::string& url, BodySink& sink) {
  GetContext context{.curl = easy_->curl, .sink = &sink};
  curl_easy_setopt(easy_->curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_->curl, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(easy_->curl, CURLOPT_WRITEDATA, &context);
  auto response = perform(url);
  if (context.failure) {
    return std::unexpected(*context.failure);
  }
  if (response && !context.started) {
    if (auto started = context.start(); !started) {
      return std::unexpected(started.error());
    }
  }
  return response;
}

core::Result<Response> HttpClient::Handle::perform(const std::string& url) {
  CURL* curl = easy_->curl;
  easy_->error[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (const CURLcode rc = curl_easy_perform(curl); rc != CURLE_OK) {
    return core::fail("{}", easy_->error[0] != '\0' ? easy_->error.data() : curl_easy_strerror(rc));
  }
  Response response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  response.content_length = length;
  return response;
}

}  // namespace getter
