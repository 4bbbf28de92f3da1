#include "locations/server_address.hpp"

#include <fmt/format.h>

#include "internal/url.hpp"

namespace locations {

core::Result<ServerAddress> NewServerAddress(std::string_view text) {
  if (text.empty()) {
    return core::fail("Server.Address is not defined in configuration file.");
  }
  auto address = parseURL(text);
  if (!address) {
    return core::fail("Could not parse Server.Address: {}", address.error());
  }
  if (!address->Path.ends_with('/')) {
    address->Path += '/';
  }
  return address;
}

std::string ServerAddress::AddPathArgs(std::string_view path, const QueryArgs& args) const {
  ServerAddress url = *this;
  url.Path = cleanPath(Path + std::string(path));
  url.RawQuery = encodeQuery(args);
  return url.String();
}

std::string ServerAddress::BaseURL() const {
  if (Scheme.empty() || Host.empty()) {
    return {};
  }
  std::string path = EscapedPath();
  path.erase(path.find_last_not_of('/') + 1);
  return fmt::format("{}://{}{}", Scheme, Host, path);
}

std::string ServerAddress::GetVariantConfigurePath(std::int64_t id, std::string_view name) const {
  return AddPath(fmt::format("/__configure__/{}/{}/", id, name));
}

std::string ServerAddress::Login(const QueryArgs& args) const { return AddPathArgs("/__login__", args); }

std::string ServerAddress::Dashboard(std::string_view route, const QueryArgs& args) const {
  std::string url = AddPath("/client/") + "#" + cleanPath("/" + std::string(route));
  if (!args.empty()) {
    url += "?" + encodeQuery(args);
  }
  return url;
}

}  // namespace locations
