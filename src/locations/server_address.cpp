#include "locations/server_address.hpp"

#include <fmt/format.h>

#include "util/paths.hpp"

namespace locations {
namespace {

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// The path as a URL writes it: reserved characters that a path may hold stay,
// everything else ("?", "#", "%", blanks, bytes beyond ASCII) becomes %XX.
std::string escapePath(std::string_view path) {
  std::string escaped;
  for (const char c : path) {
    if (isUnreserved(c) || std::string_view("$&+,/:;=@").find(c) != std::string_view::npos) {
      escaped += c;
    } else {
      escaped += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return escaped;
}

// A name or value in a query: unreserved characters stay, a blank is "+",
// everything else %XX.
std::string escapeQueryComponent(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (isUnreserved(c)) {
      escaped += c;
    } else if (c == ' ') {
      escaped += '+';
    } else {
      escaped += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return escaped;
}

std::string encodeQuery(const QueryArgs& args) {
  std::string query;
  for (const auto& [name, values] : args) {
    for (const std::string& value : values) {
      query += query.empty() ? "" : "&";
      query += escapeQueryComponent(name) + "=" + escapeQueryComponent(value);
    }
  }
  return query;
}

// The path cleaned lexically, keeping a trailing "/" it had.
std::string cleanPath(std::string_view path) {
  std::string cleaned = util::CleanPath(path);
  if (path.ends_with('/') && !cleaned.ends_with('/')) {
    cleaned += '/';
  }
  return cleaned;
}

}  // namespace

core::Result<ServerAddress> NewServerAddress(std::string_view text) {
  if (text.empty()) {
    return core::fail("Server.Address is not defined in configuration file.");
  }
  auto url = util::URL::Parse(text);
  if (!url) {
    return core::fail("Could not parse Server.Address: {}", url.error());
  }
  if (!url->Path().ends_with('/')) {
    url->SetPath(url->Path() + "/");
  }
  return ServerAddress(*std::move(url));
}

std::string ServerAddress::AddPathArgs(std::string_view path, const QueryArgs& args) const {
  util::URL url = url_;
  url.SetPath(cleanPath(url_.Path() + escapePath(path)));
  std::string query = encodeQuery(args);
  url.SetQuery(query.empty() ? std::nullopt : std::optional(std::move(query)));
  return url.String();
}

std::string ServerAddress::BaseURL() const {
  if (url_.Scheme().empty() || url_.Host().empty()) {
    return {};
  }
  std::string path = url_.Path();
  path.erase(path.find_last_not_of('/') + 1);
  return fmt::format("{}://{}{}", url_.Scheme(), url_.Host(), path);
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
