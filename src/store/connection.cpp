#include "store/connection.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "internal/connection.hpp"
#include "slog/context.hpp"
#include "util/logutil/fatal.hpp"

namespace store {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

core::Error unparsable() { return core::Error("The URL cannot be parsed"); }

// A part of the URL as it is written (not decoded), or nothing when it has none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::string text(raw);
  curl_free(raw);
  return text;
}

// A password percent-encoded for the user information of a URL: letters,
// digits, "-._~" and "$&+,;=" stay, every other byte becomes %XX (upper case).
std::string escapePassword(std::string_view password) {
  static constexpr std::string_view kKept = "-._~$&+,;=";
  std::string out;
  for (const char c : password) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || kKept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

DatabaseConfig& requireConfig(DatabaseConfig* config) {
  if (config == nullptr) logutil::LogFatal(slog::Context(), "no configuration");
  return *config;
}

}  // namespace

std::string escapeQueryValueEquals(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    const std::size_t first = piece.find('=');
    if (first == std::string_view::npos) {
      out += piece;
    } else {
      out += piece.substr(0, first + 1);
      for (const char c : piece.substr(first + 1)) {
        if (c == '=') {
          out += "%3D";
        } else {
          out += c;
        }
      }
    }
    if (end == query.size()) return out;
    out += '&';
    start = end + 1;
  }
}

core::Result<std::string> ReplacePostgresPassword(std::string_view url, std::string_view password) {
  std::string text(url);
  if (const std::size_t marker = text.find("{$}"); marker != std::string::npos) text.erase(marker, 3);

  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // Any scheme ("postgres", "postgresql"), and blanks where a URL may keep
  // them ("options=-c search_path=s").
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return core::fail(unparsable());
  }
  // The text is put together from the parts as written: the parser would
  // re-encode a part that is set, in lower-case hexadecimal.
  const auto scheme = part(parsed.get(), CURLUPART_SCHEME);
  const auto host = part(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host) return core::fail(unparsable());
  std::optional<std::string> user = part(parsed.get(), CURLUPART_USER);
  std::optional<std::string> secret = part(parsed.get(), CURLUPART_PASSWORD);
  if (!password.empty()) {
    if (!user) user.emplace();
    secret = escapePassword(password);
  }
  std::string out = *scheme + "://";
  if (user || secret) out += user.value_or("") + (secret ? ":" + *secret : "") + "@";
  out += *host;
  if (const auto port = part(parsed.get(), CURLUPART_PORT)) out += ":" + *port;
  out += part(parsed.get(), CURLUPART_PATH).value_or("");
  if (const auto query = part(parsed.get(), CURLUPART_QUERY)) out += "?" + escapeQueryValueEquals(*query);
  if (const auto fragment = part(parsed.get(), CURLUPART_FRAGMENT)) out += "#" + *fragment;
  return out;
}

core::Result<std::string> getCoreConnectionString(const provider::Provider& provider, DatabaseConfig* config) {
  DatabaseConfig& settings = requireConfig(config);
  if (provider.Name() == provider::Provider::kPostgres) {
    auto url = ReplacePostgresPassword(settings.PostgresURL, settings.decrypt(settings.PostgresPassword));
    if (!url) return core::fail("Unable to build a connection URL from Postgres.URL: {}", url.error());
    return url;
  }
  if (provider.Name() == provider::Provider::kSQLite) return settings.SqliteDbPath;
  return core::fail("unknown core database provider: {}", provider.Name());
}

core::Result<std::string> getMetricsConnectionString(const provider::Provider& provider, DatabaseConfig* config) {
  DatabaseConfig& settings = requireConfig(config);
  if (provider.Name() == provider::Provider::kPostgres) {
    if (settings.UsageDataURL.empty() && settings.UsageDataPassword.empty()) {
      settings.UsageDataURL = settings.PostgresURL;
      settings.UsageDataPassword = settings.PostgresPassword;
    } else if (settings.UsageDataURL == settings.PostgresURL && settings.UsageDataPassword.empty()) {
      settings.UsageDataPassword = settings.PostgresPassword;
    }
    auto url = ReplacePostgresPassword(settings.UsageDataURL, settings.decrypt(settings.UsageDataPassword));
    if (!url) return core::fail("unable to build a connection URL from Postgres.UsageDataURL: {}", url.error());
    return url;
  }
  if (provider.Name() == provider::Provider::kSQLite) return settings.SqliteMetricsDbPath;
  return core::fail("unknown metrics database provider: {}", provider.Name());
}

}  // namespace store
