#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "util/curl/curl.hpp"

namespace getter {

struct ClientOptions {
  // Connect timeout, stall abort and the overall limit of one request.
  util::curl::Bounds bounds{};
  // The proxy of every request (--outbound-proxy); empty for those the
  // environment names. NO_PROXY holds either way.
  std::string proxy{};
};

// Receives the body of a GET. Start comes once, with the final status, before
// the first byte (for an empty body after the transfer); a failure of either
// call aborts the transfer and becomes its result.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual core::Status Start(long status) = 0;
  virtual core::Status Write(std::string_view bytes) = 0;
};

struct Response {
  long status = 0;
  // The Content-Length, -1 when missing or not a number.
  int64_t content_length = -1;
};

// What the clients of one engine share: options, DNS answers and TLS sessions.
class ClientShare {
 public:
  explicit ClientShare(ClientOptions options);
  ClientShare(const ClientShare&) = delete;
  ClientShare& operator=(const ClientShare&) = delete;

  const ClientOptions& options() const { return options_; }
  const util::curl::Proxies& proxies() const { return proxies_; }
  CURLSH* handle() const { return share_.get(); }

 private:
  static void lock(CURL* curl, curl_lock_data data, curl_lock_access access, void* share);
  static void unlock(CURL* curl, curl_lock_data data, void* share);

  const ClientOptions options_;
  const util::curl::Proxies proxies_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  util::curl::Share share_;
};

// Runs many HEAD and GET requests at once on one thread over libcurl's multi
// socket interface: an epoll set tells which connections are ready, so each
// event costs the work of its own transfer, however many are in flight. Its
// connections stay open between requests (and batches) for reuse. Used by one
// thread at a time.
class HttpClient {
 public:
  // A finished request: its tag and its response or transport failure.
  struct Completion {
    uint64_t tag = 0;
    core::Result<Response> response;
  };

  explicit HttpClient(const ClientShare& share);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // How many connections stay open for reuse; at least the requests run at once.
  void KeepConnections(long count);

  // Starts a HEAD (the body is not read) or a GET whose body goes to `sink`,
  // which must outlive the request; redirects are followed. `tag` names the
  // request in its completion.
  void StartHead(uint64_t tag, const std::string& url);
  void StartGet(uint64_t tag, const std::string& url, BodySink& sink);
  size_t InFlight() const { return in_flight_.size(); }
  // How many requests the server has begun to answer: a GET's body has begun
  // (or the GET ended), a HEAD ended.
  uint64_t Answered() const { return answered_; }

  // Moves the requests on until at least one finishes or `deadline` passes, and
  // appends what finished to `done`. With nothing in flight it waits for the
  // deadline.
  void Run(std::chrono::steady_clock::time_point deadline, std::vector<Completion>& done);

 private:
  struct Request;

  void start(uint64_t tag, const std::string& url, BodySink* sink);
  void collect(std::vector<Completion>& done);
  // libcurl's requests to watch a socket and to be called back after a time.
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* client, void* assigned);
  static int onTimer(CURLM* multi, long timeout_ms, void* client);
  void act(curl_socket_t socket, int events);

  const ClientShare& share_;
  util::curl::Multi multi_;
  int epoll_ = -1;
  // When libcurl wants to be called back without a socket event; none when unset.
  std::optional<std::chrono::steady_clock::time_point> timer_;
  std::vector<std::unique_ptr<Request>> idle_;        // easy handles kept for reuse
  std::vector<std::unique_ptr<Request>> in_flight_;
  std::vector<Completion> refused_;  // requests libcurl would not take
  uint64_t answered_ = 0;
};

}  // namespace getter
