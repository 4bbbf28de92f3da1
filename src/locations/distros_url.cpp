#include "locations/distros_url.hpp"

#include <memory>
#include <vector>

#include <curl/curl.h>

#include "core/text.hpp"

namespace locations {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// A rooted slash-separated path with empty and "." segments dropped and ".."
// resolved; ".." never climbs above the root.
std::string cleanURLPath(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty() || segment == ".") {
      continue;
    }
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
      }
      continue;
    }
    segments.push_back(segment);
  }
  std::string cleaned;
  for (const std::string_view segment : segments) {
    cleaned += '/';
    cleaned += segment;
  }
  return cleaned.empty() ? "/" : cleaned;
}

}  // namespace

core::Result<std::string> GetDistrosURL(std::string_view base, std::string_view version) {
  const auto parse_error = [base](CURLUcode rc) {
    return core::fail("parse {}: {}", core::quote(base), curl_url_strerror(rc));
  };
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) {
    return parse_error(CURLUE_OUT_OF_MEMORY);
  }
  if (const CURLUcode rc =
          curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return parse_error(rc);
  }
  // The path is joined in its escaped form, so escapes in the base stay as written.
  char* raw_path = nullptr;
  if (const CURLUcode rc = curl_url_get(url.get(), CURLUPART_PATH, &raw_path, 0); rc != CURLUE_OK) {
    return parse_error(rc);
  }
  const std::unique_ptr<char, CurlStringDeleter> path(raw_path);
  const std::string joined = cleanURLPath(fmt::format("{}/distros/{}/distros.json", path.get(), version));
  char* raw_text = nullptr;
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_PATH, joined.c_str(), 0); rc != CURLUE_OK) {
    return parse_error(rc);
  }
  if (const CURLUcode rc = curl_url_get(url.get(), CURLUPART_URL, &raw_text, 0); rc != CURLUE_OK) {
    return parse_error(rc);
  }
  const std::unique_ptr<char, CurlStringDeleter> text(raw_text);
  return std::string(text.get());
}

}  // namespace locations
