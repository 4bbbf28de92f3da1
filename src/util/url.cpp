#include "util/url.hpp"

#include <algorithm>
#include <charconv>

#include <absl/strings/ascii.h>

#include "core/text.hpp"
#include "util/escape.hpp"
#include "util/paths.hpp"
#include "util/redact.hpp"

namespace util {
namespace {

constexpr unsigned kMaxPort = 65535;

bool isSchemeChar(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool isValidScheme(std::string_view scheme) {
  return !scheme.empty() && absl::ascii_isalpha(static_cast<unsigned char>(scheme.front())) &&
         std::ranges::all_of(scheme, isSchemeChar);
}

// A registered name: unreserved characters, sub-delimiters and escapes. An IP
// literal in brackets may also hold ":" (and "%" before a zone).
bool isHostChar(char c, bool in_brackets) {
  constexpr std::string_view kAllowed = "-._~!$&'()*+,;=%";
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || kAllowed.find(c) != std::string_view::npos ||
         (in_brackets && c == ':');
}

// Digits of a number up to 65535; an empty port is allowed ("host:").
bool isValidPort(std::string_view port) {
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  return port.empty() ||
         (std::ranges::all_of(port,
                              [](char c) { return absl::ascii_isdigit(static_cast<unsigned char>(c)); }) &&
          error == std::errc() && end == port.data() + port.size() && number <= kMaxPort);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  return absl::ascii_tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Why `text` cannot be a URL reference by its characters alone, or empty.
// Blanks are allowed in [blanks_from, blanks_to).
std::string badCharacters(std::string_view text, size_t blanks_from = 0, size_t blanks_to = 0) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || (c == 0x20 && (i < blanks_from || i >= blanks_to))) {
      return "invalid blank or control character in URL";
    }
    if (c == '%' && (i + 2 >= text.size() || !absl::ascii_isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                     !absl::ascii_isxdigit(static_cast<unsigned char>(text[i + 2])))) {
      return "invalid URL escape";
    }
  }
  return {};
}

}  // namespace

core::Result<URL> URL::Parse(std::string_view text, URLParseOptions options) {
  const auto failure = [text](std::string_view reason) {
    // The reasons quote no part of the text: the part at fault may belong to a password.
    return core::fail(RedactedErrorf("parse {}: {}", core::quote(text), reason));
  };
  const size_t hash = std::min(text.find('#'), text.size());
  const size_t query = std::min(text.substr(0, hash).find('?'), hash);
  if (const std::string bad = options.blanks_in_query ? badCharacters(text, query, hash) : badCharacters(text);
      !bad.empty()) {
    return failure(bad);
  }
  URL url;
  std::string_view rest = text;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // A ":" before any "/" ends the scheme; a relative path cannot hold one in its first segment.
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
    const std::string_view scheme = rest.substr(0, colon);
    if (scheme.empty()) {
      return failure("missing protocol scheme");
    }
    if (!isValidScheme(scheme)) {
      return failure("first path segment in URL cannot contain colon");
    }
    url.scheme_ = std::string(scheme);
    rest = rest.substr(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t end = std::min(rest.find('/'), rest.size());
    if (const std::string bad = parseAuthority(rest.substr(0, end), url.authority_.emplace()); !bad.empty()) {
      return failure(bad);
    }
    rest = rest.substr(end);
  }
  url.path_ = std::string(rest);
  return url;
}

std::string URL::parseAuthority(std::string_view text, Authority& authority) {
  // The last "@" ends the user information: a password may hold a raw "@".
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
    authority.user_info = std::string(text.substr(0, at));
    text = text.substr(at + 1);
  }
  const bool bracketed = text.starts_with('[');
  size_t host_end = text.rfind(':');
  if (bracketed) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return "missing ']' in host";
    }
    host_end = close + 1;
    if (host_end < text.size() && text[host_end] != ':') {
      return "invalid character after ']' in host";
    }
  }
  host_end = std::min(host_end, text.size());
  const std::string_view host = text.substr(0, host_end);
  const std::string_view name = bracketed ? host.substr(1, host.size() - 2) : host;
  if (!std::ranges::all_of(name, [bracketed](char c) { return isHostChar(c, bracketed); })) {
    return "invalid character in host name";
  }
  authority.host = std::string(host);
  if (host_end < text.size()) {
    const std::string_view port = text.substr(host_end + 1);
    if (!isValidPort(port)) {
      return "invalid port";
    }
    authority.port = std::string(port);
  }
  return {};
}

std::optional<std::string_view> URL::UserInfo() const {
  if (!authority_ || !authority_->user_info) {
    return std::nullopt;
  }
  return *authority_->user_info;
}

void URL::SetUserInfo(std::string user_info) {
  if (authority_) {
    authority_->user_info = std::move(user_info);
  }
}

std::string URL::Host() const {
  if (!authority_) {
    return {};
  }
  return authority_->port ? authority_->host + ":" + *authority_->port : authority_->host;
}

std::string URL::DecodedPath() const {
  std::string decoded;
  decoded.reserve(path_.size());
  for (size_t i = 0; i < path_.size(); ++i) {
    // Parse checked that every "%" starts an escape.
    if (path_[i] == '%') {
      decoded += static_cast<char>(hexValue(path_[i + 1]) * 16 + hexValue(path_[i + 2]));
      i += 2;
    } else {
      decoded += path_[i];
    }
  }
  return decoded;
}

URL URL::JoinPath(std::initializer_list<std::string_view> segments) const {
  std::string tail;
  for (const std::string_view segment : segments) {
    if (!tail.empty()) {
      tail += '/';
    }
    tail += EscapePathSegment(segment);
  }
  URL joined = *this;
  joined.path_ = util::JoinPath(path_, tail);
  return joined;
}

std::string URL::String() const {
  std::string text;
  if (!scheme_.empty()) {
    text += scheme_;
    text += ':';
  }
  if (authority_) {
    text += "//";
    if (authority_->user_info) {
      text += *authority_->user_info;
      text += '@';
    }
    text += authority_->host;
    if (authority_->port) {
      text += ':';
      text += *authority_->port;
    }
    if (!path_.empty() && !path_.starts_with('/')) {
      text += '/';
    }
  } else if (scheme_.empty() && path_.substr(0, path_.find('/')).find(':') != std::string::npos) {
    // Without "./" the first segment would read as a scheme ("./a:b" cleaned is "a:b").
    text += "./";
  }
  text += path_;
  if (query_) {
    text += '?';
    text += *query_;
  }
  if (fragment_) {
    text += '#';
    text += *fragment_;
  }
  return text;
}

}  // namespace util
