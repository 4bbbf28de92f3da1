#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "core/error.hpp"

// The one place where the program sets libcurl up: its global initialisation,
// owning handles, and the options every request shares (protocols, redirects,
// time bounds, proxy).
namespace util::curl {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ShareDeleter {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;

// libcurl's process-wide set-up, done once before the first handle is made.
void GlobalInit();

// New handles (after GlobalInit); null only when out of memory.
Easy NewEasy();
Multi NewMulti();
Share NewShare();

// How long a request may take. A request that gets no connection within
// `connect_timeout`, or that moves fewer than `stall_bytes_per_second` for
// `stall_time` (a silent or trickling server), is abandoned whatever
// `time_limit` says.
struct Bounds {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::seconds stall_time{60};
  long stall_bytes_per_second = 100;
  // Overall limit of one request, 0 for none.
  std::chrono::milliseconds time_limit{0};
};

// What every request of the program shares.
struct RequestOptions {
  Bounds bounds{};
  // Empty sends none.
  std::string user_agent{};
  // Where libcurl writes the text of a failure (CURL_ERROR_SIZE bytes); may be null.
  char* error_buffer = nullptr;
};

// Sets the shared options on `handle`: http and https only (redirects too, at
// most 10), no signals, the bounds and the user agent.
void Configure(CURL* handle, const RequestOptions& options);

// The proxies requests go through. libcurl reads the environment on its own,
// but not an upper-case HTTP_PROXY, so the program reads it for libcurl.
struct Proxies {
  std::string http{};      // for http URLs; empty for none
  std::string https{};     // for https URLs; empty for none
  std::string no_proxy{};  // hosts reached directly, as NO_PROXY lists them

  // What the environment names: HTTP_PROXY, HTTPS_PROXY, ALL_PROXY (for a
  // scheme without its own) and NO_PROXY, each in either case, the upper-case
  // one first, as --outbound-proxy sets it.
  static Proxies FromEnvironment();
  // `proxy` for every URL, with the environment's NO_PROXY.
  static Proxies Only(std::string proxy);

  // The proxy of `url` by its scheme, empty for none.
  const std::string& For(std::string_view url) const;
};

// Sends the request for `url` on `handle` through its proxy, or directly when
// it has none or its host is one of NO_PROXY. A redirect to another host keeps
// the proxy of the first URL.
void UseProxy(CURL* handle, const Proxies& proxies, std::string_view url);

// The failure text of a transfer: libcurl's detailed text when the error buffer
// holds one, else the code's description.
std::string FailureText(CURLcode code, const char* error_buffer);

}  // namespace util::curl
