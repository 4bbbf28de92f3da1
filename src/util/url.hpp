#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace util {

// What URL::Parse accepts beyond its rules.
struct URLParseOptions {
  // Blanks in the query, as the options of a database connection URL hold them
  // ("options=-c search_path=s").
  bool blanks_in_query = false;
};

// A URL reference (RFC 3986): an absolute URL ("https://u:p@host:8443/p?q#f"),
// a network-path reference ("//host/p") or a relative one ("a/b", "/p", "").
// Its parts are kept as written, escapes included, so the text form gives back
// what was parsed.
class URL {
 public:
  // Fails, with the text shown without credentials, on what no URL reference
  // can be: a blank (unless the options allow it) or control character, a "%"
  // not followed by two hex digits, a scheme that is empty or badly formed, an
  // unclosed "[" host, a port that is not a number up to 65535, a host with a
  // character a host cannot hold.
  static core::Result<URL> Parse(std::string_view text, URLParseOptions options = {});

  const std::string& Scheme() const { return scheme_; }

  // Host and port as written ("host:8443"); empty without an authority.
  std::string Host() const;

  // The path as written, escapes included.
  const std::string& Path() const { return path_; }

  // The path with its percent escapes undone ("%2F" too).
  std::string DecodedPath() const;

  // Replaces the path, kept as given (escapes included).
  void SetPath(std::string path) { path_ = std::move(path); }

  // A copy whose path is this path joined with `segments` (each escaped as one
  // path segment) by "/" and cleaned: repeated slashes collapse, "." and ".."
  // elements resolve, no trailing slash remains. A rooted path stays rooted and
  // never climbs above its root.
  URL JoinPath(std::initializer_list<std::string_view> segments) const;

  // The user information as written ("user:secret"), or nothing.
  std::optional<std::string_view> UserInfo() const;
  // Replaces the user information, kept as given; a URL without an authority has none.
  void SetUserInfo(std::string user_info);

  // The query as written (without "?"), or nothing; its replacement is kept as
  // given, and nothing writes no "?".
  const std::optional<std::string>& Query() const { return query_; }
  void SetQuery(std::optional<std::string> query) { query_ = std::move(query); }

  // The text form: scheme, authority, path, query and fragment as held. A
  // relative path after an authority gets its leading "/", and one whose first
  // segment would read as a scheme gets "./" before it.
  std::string String() const;

 private:
  // What follows "//": user information, host and port.
  struct Authority {
    std::optional<std::string> user_info;
    std::string host;
    std::optional<std::string> port;
  };
  // Why `text` cannot be an authority, or empty.
  static std::string parseAuthority(std::string_view text, Authority& authority);

  std::string scheme_;
  std::optional<Authority> authority_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace util
