#include "util/curl/curl.hpp"

#include <cstdlib>
#include <initializer_list>
#include <mutex>

#include "core/text.hpp"

namespace util::curl {
namespace {

constexpr long kMaxRedirects = 10;

std::string firstEnv(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy NewEasy() {
  GlobalInit();
  return Easy(curl_easy_init());
}

Multi NewMulti() {
  GlobalInit();
  return Multi(curl_multi_init());
}

Share NewShare() {
  GlobalInit();
  return Share(curl_share_init());
}

void Configure(CURL* handle, const RequestOptions& options) {
  const Bounds& bounds = options.bounds;
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, bounds.stall_bytes_per_second);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(bounds.stall_time.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.time_limit.count()));
  if (!options.user_agent.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
  }
  if (options.error_buffer != nullptr) {
    options.error_buffer[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, options.error_buffer);
  }
}

Proxies Proxies::FromEnvironment() {
  const std::string all = firstEnv({"ALL_PROXY", "all_proxy"});
  const auto orAll = [&](std::string proxy) { return proxy.empty() ? all : proxy; };
  return {.http = orAll(firstEnv({"HTTP_PROXY", "http_proxy"})),
          .https = orAll(firstEnv({"HTTPS_PROXY", "https_proxy"})),
          .no_proxy = firstEnv({"NO_PROXY", "no_proxy"})};
}

Proxies Proxies::Only(std::string proxy) {
  return {.http = proxy, .https = proxy, .no_proxy = firstEnv({"NO_PROXY", "no_proxy"})};
}

const std::string& Proxies::For(std::string_view url) const {
  return core::to_lower(url.substr(0, 8)) == "https://" ? https : http;
}

void UseProxy(CURL* handle, const Proxies& proxies, std::string_view url) {
  // Set even when empty: an empty proxy keeps libcurl from reading the environment itself.
  curl_easy_setopt(handle, CURLOPT_PROXY, proxies.For(url).c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, proxies.no_proxy.c_str());
}

std::string FailureText(CURLcode code, const char* error_buffer) {
  return error_buffer != nullptr && *error_buffer != '\0' ? error_buffer : curl_easy_strerror(code);
}

}  // namespace util::curl
