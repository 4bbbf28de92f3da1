#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "core/error.hpp"

namespace getter {

struct ClientOptions {
  // Overall limit of one request, 0 for none.
  std::chrono::milliseconds time_limit{0};
  // The proxy for every request; empty leaves libcurl's own environment rules.
  std::string proxy;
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

// The engine's HTTP client: libcurl easy handles kept for reuse (each holds its
// connections open between requests), sharing DNS and TLS sessions.
class HttpClient {
 public:
  class Handle;

  explicit HttpClient(ClientOptions options);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // A handle for one worker; give it back by destroying it.
  Handle Acquire();

 private:
  friend class Handle;
  // An easy handle with the buffer its error texts go to.
  struct Easy {
    CURL* curl = nullptr;
    std::array<char, CURL_ERROR_SIZE> error{};
    ~Easy();
  };

  static void lockShared(CURL* curl, curl_lock_data data, curl_lock_access access, void* client);
  static void unlockShared(CURL* curl, curl_lock_data data, void* client);
  std::unique_ptr<Easy> newEasy();
  void release(std::unique_ptr<Easy> easy);

  const ClientOptions options_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::mutex idle_mutex_;
  std::vector<std::unique_ptr<Easy>> idle_;
};

// One easy handle, used by one thread at a time.
class HttpClient::Handle {
 public:
  Handle(Handle&& other) noexcept;
  Handle& operator=(Handle&&) = delete;
  ~Handle();

  // HEAD: the response's status and Content-Length; the body is not read.
  core::Result<Response> Head(const std::string& url);
  // GET: the body goes to `sink`; redirects are followed.
  core::Result<Response> Get(const std::string& url, BodySink& sink);

 private:
  friend class HttpClient;
  Handle(HttpClient& client, std::unique_ptr<Easy> easy) : client_(&client), easy_(std::move(easy)) {}
  // Runs the prepared request; a transport failure gives libcurl's description.
  core::Result<Response> perform(const std::string& url);

  HttpClient* client_;
  std::unique_ptr<Easy> easy_;
};

}  // namespace getter
