#include "store/connection.hpp"

#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "internal/connection.hpp"
#include "slog/context.hpp"
#include "util/logutil/fatal.hpp"
#include "util/url.hpp"

namespace store {

namespace {

core::Error unparsable() { return core::Error("The URL cannot be parsed"); }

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

// The usage-data settings belong to the process-wide configuration, which other
// tasks read while a builder defaults them: the write-back and the reads of the
// two settings happen under this lock.
std::mutex& usageDataLock() {
  static std::mutex lock;
  return lock;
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

  // Blanks may stand in the query ("options=-c search_path=s"); every part is
  // kept as written but the password and the query's values.
  auto parsed = util::URL::Parse(text, {.blanks_in_query = true});
  if (!parsed) return core::fail(unparsable());
  if (!password.empty()) {
    const std::string_view user_info = parsed->UserInfo().value_or("");
    const std::string_view user = user_info.substr(0, user_info.find(':'));
    parsed->SetUserInfo(fmt::format("{}:{}", user, escapePassword(password)));
  }
  if (const auto& query = parsed->Query()) parsed->SetQuery(escapeQueryValueEquals(*query));
  return parsed->String();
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
    std::string usage_url;
    std::string usage_password;
    {
      const std::lock_guard lock(usageDataLock());
      if (settings.UsageDataURL.empty() && settings.UsageDataPassword.empty()) {
        settings.UsageDataURL = settings.PostgresURL;
        settings.UsageDataPassword = settings.PostgresPassword;
      } else if (settings.UsageDataURL == settings.PostgresURL && settings.UsageDataPassword.empty()) {
        settings.UsageDataPassword = settings.PostgresPassword;
      }
      usage_url = settings.UsageDataURL;
      usage_password = settings.UsageDataPassword;
    }
    auto url = ReplacePostgresPassword(usage_url, settings.decrypt(usage_password));
    if (!url) return core::fail("unable to build a connection URL from Postgres.UsageDataURL: {}", url.error());
    return url;
  }
  if (provider.Name() == provider::Provider::kSQLite) return settings.SqliteMetricsDbPath;
  return core::fail("unknown metrics database provider: {}", provider.Name());
}

}  // namespace store
