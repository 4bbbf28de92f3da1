#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/provider/provider.hpp"

namespace store {

// What the connection-string builders read of the server configuration: the
// Postgres and SQLite settings of the main and the metrics store, and the
// decryption of stored secrets with the configuration's key.
struct DatabaseConfig {
  std::string PostgresURL;        // Postgres.URL
  std::string PostgresPassword;   // Postgres.Password as stored
  std::string UsageDataURL;       // Postgres.UsageDataURL
  std::string UsageDataPassword;  // Postgres.UsageDataPassword as stored
  std::string SqliteDbPath;       // the main store's database file
  std::string SqliteMetricsDbPath;
  // The stored value decrypted, or as it is when it cannot be; unset: as it is.
  std::function<std::string(std::string_view stored)> TryDecrypt;

  std::string decrypt(std::string_view stored) const {
    return TryDecrypt ? TryDecrypt(stored) : std::string(stored);
  }
};

// The raw query with every "=" after the first one of each "&" piece escaped.
std::string escapeQueryValueEquals(std::string_view query);

// The connection string of the main store for a provider: the Postgres URL with
// its password ("pgx") or the SQLite file ("sqlite"). Without a configuration
// the process stops with "no configuration". Nothing is logged: the string may
// hold a password.
core::Result<std::string> getCoreConnectionString(const provider::Provider& provider, DatabaseConfig* config);

// The same for the metrics store. For "pgx" it first defaults the usage-data
// settings in the configuration from the Postgres ones: both when both are
// empty, the password alone when the URLs are equal.
core::Result<std::string> getMetricsConnectionString(const provider::Provider& provider, DatabaseConfig* config);

}  // namespace store
