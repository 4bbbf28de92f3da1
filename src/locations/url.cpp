#include "internal/url.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"
#include "util/paths.hpp"

namespace locations {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool shouldEscape(char c, Component component) {
  if (isAlpha(c) || isDigit(c)) {
    return false;
  }
  if (component == Component::kHost) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default: break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~': return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (component) {
        case Component::kPath: return c == '?';
        case Component::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Component::kQueryComponent: return true;
        case Component::kFragment: return false;
        case Component::kHost: return true;
      }
      break;
    default: break;
  }
  if (component == Component::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) {
    return false;
  }
  return true;
}

// Percent-escapes resolved; a malformed escape, or in a host a character no host
// may hold, fails.
core::Result<std::string> unescape(std::string_view text, Component component) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
        const std::string_view bad = text.substr(i, std::min<std::size_t>(3, text.size() - i));
        return core::fail("invalid URL escape {}", core::quote(bad));
      }
      out += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
      i += 2;
      continue;
    }
    if (component == Component::kHost && static_cast<unsigned char>(c) < 0x80 && shouldEscape(c, component)) {
      return core::fail("invalid character {} in host name", core::quote(std::string_view(&c, 1)));
    }
    out += c;
  }
  return out;
}

// Whether every character of an escaped text may stand in the component as written.
bool validEncoded(std::string_view text, Component component) {
  return std::ranges::all_of(text, [component](char c) {
    return std::string_view("!$&'()*+,;=:@[]%").find(c) != std::string_view::npos || !shouldEscape(c, component);
  });
}

// ":" and digits, or nothing.
bool validOptionalPort(std::string_view port) {
  return port.empty() || (port.front() == ':' && std::ranges::all_of(port.substr(1), isDigit));
}

core::Result<std::string> parseHost(std::string_view host) {
  if (host.starts_with('[')) {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) {
      return core::fail("missing ']' in host");
    }
    if (!validOptionalPort(host.substr(close + 1))) {
      return core::fail("invalid port {} after host", core::quote(host.substr(close + 1)));
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) {
      return core::fail("invalid port {} after host", core::quote(host.substr(colon)));
    }
  }
  return unescape(host, Component::kHost);
}

bool validUserinfo(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return isAlpha(c) || isDigit(c) || std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
  });
}

core::Status parseAuthority(std::string_view authority, ServerAddress& url) {
  const std::size_t at = authority.rfind('@');
  CORE_ASSIGN_OR_RETURN(url.Host, parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
  if (at == std::string_view::npos) {
    return {};
  }
  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) {
    return core::fail("net/url: invalid userinfo");
  }
  Userinfo user;
  const std::size_t colon = userinfo.find(':');
  CORE_ASSIGN_OR_RETURN(user.Username, unescape(userinfo.substr(0, colon), Component::kUserPassword));
  if (colon != std::string_view::npos) {
    CORE_ASSIGN_OR_RETURN(user.Password, unescape(userinfo.substr(colon + 1), Component::kUserPassword));
  }
  url.User = std::move(user);
  return {};
}

// The scheme before the first ":", when the text starts with one.
core::Result<std::pair<std::string_view, std::string_view>> splitScheme(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isAlpha(c)) {
      continue;
    }
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) {
        break;
      }
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        return core::fail("missing protocol scheme");
      }
      return std::pair{text.substr(0, i), text.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view(), text};
}

core::Status parseReference(std::string_view text, ServerAddress& url) {
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return core::fail("net/url: invalid control character in URL");
  }
  CORE_ASSIGN_OR_RETURN(auto split, splitScheme(text));
  auto [scheme, rest] = split;
  url.Scheme = std::string(scheme);
  std::ranges::transform(url.Scheme, url.Scheme.begin(), [](char c) { return isAlpha(c) ? static_cast<char>(c | 0x20) : c; });
  if (rest.ends_with('?') && std::ranges::count(rest, '?') == 1) {
    url.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.RawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (!rest.starts_with('/')) {
    if (!url.Scheme.empty()) {
      url.Opaque = std::string(rest);
      return {};
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return core::fail("first path segment in URL cannot contain colon");
    }
  }
  if ((!url.Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    CORE_TRY(parseAuthority(authority, url));
  } else if (!url.Scheme.empty() && rest.starts_with('/')) {
    url.OmitHost = true;
  }
  CORE_ASSIGN_OR_RETURN(url.Path, unescape(rest, Component::kPath));
  if (escape(url.Path, Component::kPath) != rest) {
    url.RawPath = std::string(rest);
  }
  return {};
}

}  // namespace

std::string escape(std::string_view text, Component component) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && component == Component::kQueryComponent) {
      out += '+';
    } else if (shouldEscape(c, component)) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

core::Result<ServerAddress> parseURL(std::string_view text) {
  const std::size_t hash = text.find('#');
  const std::string_view reference = text.substr(0, hash);
  ServerAddress url;
  if (auto parsed = parseReference(reference, url); !parsed) {
    return core::fail("parse {}: {}", core::quote(reference), parsed.error());
  }
  if (hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    auto unescaped = unescape(fragment, Component::kFragment);
    if (!unescaped) {
      return core::fail("parse {}: {}", core::quote(text), unescaped.error());
    }
    url.Fragment = std::move(*unescaped);
    if (escape(url.Fragment, Component::kFragment) != fragment) {
      url.RawFragment = std::string(fragment);
    }
  }
  return url;
}

std::string encodeQuery(const QueryArgs& args) {
  std::string query;
  for (const auto& [name, values] : args) {
    for (const std::string& value : values) {
      query += query.empty() ? "" : "&";
      query += escape(name, Component::kQueryComponent) + "=" + escape(value, Component::kQueryComponent);
    }
  }
  return query;
}

std::string cleanPath(std::string_view path) {
  std::string cleaned = util::CleanPath(path);
  if (path.ends_with('/') && !cleaned.ends_with('/')) {
    cleaned += '/';
  }
  return cleaned;
}

std::string ServerAddress::EscapedPath() const {
  if (!RawPath.empty() && validEncoded(RawPath, Component::kPath)) {
    if (const auto unescaped = unescape(RawPath, Component::kPath); unescaped && *unescaped == Path) {
      return RawPath;
    }
  }
  return Path == "*" ? "*" : escape(Path, Component::kPath);
}

std::string ServerAddress::String() const {
  std::string text;
  if (!Scheme.empty()) {
    text += Scheme + ":";
  }
  if (!Opaque.empty()) {
    text += Opaque;
  } else {
    if ((!Scheme.empty() || !Host.empty() || User) && !(OmitHost && Host.empty() && !User)) {
      if (!Host.empty() || !Path.empty() || User) {
        text += "//";
      }
      if (User) {
        text += escape(User->Username, Component::kUserPassword);
        if (User->Password) {
          text += ":" + escape(*User->Password, Component::kUserPassword);
        }
        text += "@";
      }
      text += escape(Host, Component::kHost);
    }
    const std::string path = EscapedPath();
    if (!path.empty() && path.front() != '/' && !Host.empty()) {
      text += '/';
    }
    if (text.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) {
      text += "./";  // a colon in the first segment would read as a scheme
    }
    text += path;
  }
  if (ForceQuery || !RawQuery.empty()) {
    text += "?" + RawQuery;
  }
  if (!Fragment.empty()) {
    text += "#";
    const bool raw_valid = !RawFragment.empty() && validEncoded(RawFragment, Component::kFragment) &&
                           unescape(RawFragment, Component::kFragment).value_or("") == Fragment;
    text += raw_valid ? RawFragment : escape(Fragment, Component::kFragment);
  }
  return text;
}

}  // namespace locations
