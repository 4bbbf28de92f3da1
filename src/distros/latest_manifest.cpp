#include "distros/latest_manifest.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "distros/distros_file.hpp"
#include "util/curl/curl.hpp"
#include "util/redact.hpp"

namespace distros {

namespace {

// The distributions file is some kilobytes; a body beyond this is not one.
constexpr size_t kMaxBody = 64 * 1024 * 1024;

struct Response {
  long code = 0;
  std::string status;  // code and reason of the last status line: "404 Not Found"
  std::string body;
  bool too_large = false;
};

// The environment's proxies, with the loopback hosts always reached directly.
// A NO_PROXY of "*" (every host) stays as it is: the wildcard only works alone.
util::curl::Proxies proxies() {
  util::curl::Proxies proxies = util::curl::Proxies::FromEnvironment();
  if (core::trim_ascii_space(proxies.no_proxy) == "*") {
    proxies.no_proxy = "*";
    return proxies;
  }
  if (!proxies.no_proxy.empty()) {
    proxies.no_proxy += ',';
  }
  proxies.no_proxy += "localhost,127.0.0.0/8,::1";
  return proxies;
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
  auto& response = *static_cast<Response*>(user);
  if (response.body.size() + size * count > kMaxBody) {
    response.too_large = true;
    return 0;  // aborts the transfer
  }
  response.body.append(data, size * count);
  return size * count;
}

// Keeps the status text of the last response: redirects start a new status line.
size_t readStatusLine(char* data, size_t size, size_t count, void* response) {
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    std::string_view status = line.substr(std::min(line.find(' '), line.size()));
    status = core::trim_ascii_space(status);
    static_cast<Response*>(response)->status = std::string(status);
  }
  return size * count;
}

// One GET, following redirects between http and https URLs, within the limits.
core::Result<Response> get(const std::string& url, const FetchLimits& limits) {
  const std::string shown_url = core::quote(util::RedactURLCredentials(url));
  const util::curl::Easy curl = util::curl::NewEasy();
  if (!curl) {
    return core::fail("Get {}: unable to start an HTTP request", shown_url);
  }
  Response response;
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  util::curl::Configure(handle, {.bounds = {.connect_timeout = limits.connect_timeout,
                                           .stall_time = limits.stall_timeout},
                                .error_buffer = error});
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  util::curl::UseProxy(handle, proxies(), url);
  // HTTP/1.1 keeps the reason phrase the server sends with the status code.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readStatusLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response);
  if (const CURLcode code = curl_easy_perform(handle); code != CURLE_OK) {
    if (response.too_large) {
      return core::fail("Get {}: response body larger than {} bytes", shown_url, kMaxBody);
    }
    return core::fail("Get {}: {}", shown_url, util::curl::FailureText(code, error));
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.code);
  return response;
}

}  // namespace

core::Result<std::shared_ptr<DefaultDistroList>> NewDistroListFromLatestManifest(const std::string& url,
                                                                                 const FetchLimits& limits) {
  auto response = get(url, limits);
  if (!response) {
    return std::unexpected(std::move(response).error());
  }
  if (response->code != 200) {
    return core::fail("Response status - {}", response->status);
  }
  auto cfg = DecodeDistrosFile(response->body, TrailingData::kIgnored);
  if (!cfg) {
    // Nothing was written: the document is named by where it came from.
    return core::fail(core::InFile(util::RedactURLCredentials(url), std::move(cfg).error()));
  }
  return std::make_shared<DefaultDistroList>(true, std::vector<std::string>{}, std::move(*cfg));
}

}  // namespace distros
