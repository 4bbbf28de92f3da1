#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "util/url.hpp"

namespace locations {

// Query arguments: each name with its values in order. Encoded, the pairs
// appear in ascending name order, form-encoded ("a b" as a+b).
using QueryArgs = std::map<std::string, std::vector<std::string>>;

// The server's public address, a parsed URL whose path ends with "/", with the
// builders of the absolute links the server hands out. A value: every builder
// works on its own copy. The empty address is the empty URL.
class ServerAddress {
 public:
  ServerAddress() = default;

  // The address with the path appended (no separator added: the path normally
  // starts with "/") and cleaned, keeping a trailing "/"; the query replaced by
  // the encoded arguments (none without arguments); the fragment kept.
  std::string AddPathArgs(std::string_view path, const QueryArgs& args) const;
  std::string AddPath(std::string_view path) const { return AddPathArgs(path, {}); }

  // scheme://host and the path without trailing "/"; empty when the scheme or
  // the host is.
  std::string BaseURL() const;

  // The page of a variant's configuration: /__configure__/<id>/<name>/.
  std::string GetVariantConfigurePath(std::int64_t id, std::string_view name) const;

  // The login entry point, /__login__.
  std::string Login(const QueryArgs& args) const;

  // The dashboard: /client/#/<route>, then "?" and the arguments when there are any.
  std::string Dashboard(std::string_view route, const QueryArgs& args) const;
  std::string DashboardLogin(const QueryArgs& args) const { return Dashboard("/login", args); }

  // The full URL text.
  std::string String() const { return url_.String(); }

  // The parsed address.
  const util::URL& URL() const { return url_; }

 private:
  friend core::Result<ServerAddress> NewServerAddress(std::string_view text);
  explicit ServerAddress(util::URL url) : url_(std::move(url)) {}

  util::URL url_;
};

// Parses the address (an RFC 3986 reference) and makes its path end with "/".
// Fails with "Server.Address is not defined in configuration file." for an
// empty text and "Could not parse Server.Address: ..." (credentials hidden) for
// an unparsable one.
core::Result<ServerAddress> NewServerAddress(std::string_view text);

}  // namespace locations
