#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace locations {

// Query arguments: each name with its values in order. Encoded, the pairs
// appear in ascending name order, form-encoded ("a b" as a+b).
using QueryArgs = std::map<std::string, std::vector<std::string>>;

struct Userinfo {
  std::string Username;
  std::optional<std::string> Password;
};

// The server's public address, a parsed URL whose Path ends with "/", with the
// builders of the absolute links the server hands out. A value: every builder
// works on its own copy.
struct ServerAddress {
  std::string Scheme;
  std::string Opaque;  // the rest of a URL whose scheme is not followed by "/"
  std::optional<Userinfo> User;
  std::string Host;  // host and optional port
  std::string Path;  // unescaped
  std::string Fragment;
  std::string RawQuery;     // encoded, without "?"
  std::string RawPath;      // the escaped path as written, when it differs from the default escaping
  std::string RawFragment;  // likewise for the fragment
  bool ForceQuery = false;  // write "?" even for an empty query
  bool OmitHost = false;    // write no "//" when the host is empty

  // The address with the path appended (no separator added) and cleaned, keeping
  // a trailing "/", and the query replaced by the encoded arguments.
  std::string AddPathArgs(std::string_view path, const QueryArgs& args) const;
  std::string AddPath(std::string_view path) const { return AddPathArgs(path, {}); }

  // scheme://host and the escaped path without trailing "/"; empty when the
  // scheme or the host is.
  std::string BaseURL() const;

  // The page of a variant's configuration: /__configure__/<id>/<name>/.
  std::string GetVariantConfigurePath(std::int64_t id, std::string_view name) const;

  // The login entry point, /__login__.
  std::string Login(const QueryArgs& args) const;

  // The dashboard: /client/#/<route>, then "?" and the arguments when there are any.
  std::string Dashboard(std::string_view route, const QueryArgs& args) const;
  std::string DashboardLogin(const QueryArgs& args) const { return Dashboard("/login", args); }

  // The full URL text.
  std::string String() const;

  // The path as it is written in the URL text.
  std::string EscapedPath() const;
};

// Parses the address (an RFC 3986 reference) and makes its path end with "/".
// Fails with "Server.Address is not defined in configuration file." for an
// empty text and "Could not parse Server.Address: ..." for an unparsable one.
core::Result<ServerAddress> NewServerAddress(std::string_view text);

}  // namespace locations
