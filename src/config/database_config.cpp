/*
 * Declares the keys of the Database, Sqlite, Postgres, PostgresPool and Proxy sections and applies
 * the one reloadable database setting. Each descriptor function builds its descriptor once, on the
 * first call, and returns that same object afterwards. updateReloadableConfig copies the
 * schema-modifier switch from a newly published record into the reloadable object, which copies of
 * a record share, so holders of an older copy see the new value.
 */
#include "config/database_config.hpp"

#include <fmt/format.h>

#include "config/configuration.hpp"
#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"
#include "slog/line_logger.hpp"

namespace config {

// Reads the published record's private switch, not this record's, and writes it only when it
// differs from the current atomic value, so the log line appears once per real change.
void DatabaseConfig::updateReloadableConfig(const Configuration& published) {
  const bool enabled = published.Database.enableSchemaModifiers_;
  if (enabled != reloadable_->EnableSchemaModifiers.load()) {
    slog::StandardLineLogger().Print(fmt::format("Updating Database.EnableSchemaModifiers to {}.", enabled));
    reloadable_->EnableSchemaModifiers.store(enabled);
  }
}

// Provider alone carries kConfigApi; the four connection keys carry no tag, and the last four are
// kInternal.
const gcfgenv::StructDesc& databaseConfigDesc() {
  using Section = DatabaseConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "DatabaseConfig",
      {
          CONFIG_KEY(Provider, "\"sqlite\" or \"postgres\"", kConfigApi),
          CONFIG_KEY(MaxIdleConnections, "idle connections kept; 0 or less keeps none"),
          CONFIG_KEY(MaxOpenConnections, "open connections for regular work; 0 or less: no limit"),
          CONFIG_KEY(ConnectionMaxLifetime, "longest reuse of a connection; 0 or less: forever"),
          CONFIG_KEY(ConnectionTimeout, "wait for the database while connecting; 0 or less: forever"),
          CONFIG_KEY(QueryLogFile, "trace file of the main database's statements", kInternal),
          CONFIG_KEY(MetricsQueryLogFile, "trace file of the metrics database's statements", kInternal),
          CONFIG_KEY(IgnoreSchemaDowngrade, "a schema downgrade is not fatal", kInternal),
          CONFIG_KEY(DebugLocksStore,
                     "fail this many times with \"database is locked\" before succeeding (development)", kInternal),
      });
  return desc;
}

// Dir and NoNFSCheck carry no tag; Name, BusyTimeout and WriteAheadLogging are kInternal.
const gcfgenv::StructDesc& sqliteConfigDesc() {
  using Section = SqliteConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "SqliteConfig",
      {
          CONFIG_KEY(Dir, "directory of the database files; must be local, not a network volume"),
          CONFIG_KEY(Name, "the database file is Dir/Name.db", kInternal),
          CONFIG_KEY(BusyTimeout, "passed as the busy timeout when 0 or more", kInternal),
          CONFIG_KEY(WriteAheadLogging, "write-ahead logging", kInternal),
          CONFIG_KEY(NoNFSCheck, "allow a network file system"),
      });
  return desc;
}

// Includes AzureClientId, AzureClientSecret and AzureTenantId, which Configuration::AzureClient
// reads to build its credentials.
const gcfgenv::StructDesc& postgresConfigDesc() {
  using Section = PostgresConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "PostgresConfig",
      {
          CONFIG_KEY(URL, "connection URL"),
          CONFIG_KEY(UsageDataURL, "connection URL of the usage data"),
          CONFIG_KEY(Password, "password of the connection"),
          CONFIG_KEY(UsageDataPassword, "password of the usage-data connection"),
          CONFIG_KEY(OfflineOnUpgrade, "start in offline mode after an upgrade or installation"),
          CONFIG_KEY(ConnectionRetries, "tries of connecting", kInternal),
          CONFIG_KEY(AzureClientId, "service principal used instead of a password"),
          CONFIG_KEY(AzureClientSecret, "secret of the service principal"),
          CONFIG_KEY(AzureTenantId, "tenant of the service principal"),
      });
  return desc;
}

// Only the pool size carries no tag; the busy timeout is kInternal.
const gcfgenv::StructDesc& postgresPoolConfigDesc() {
  using Section = PostgresPoolConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "PostgresPoolConfig",
      {
          CONFIG_KEY(MaxOpenConnections, "pool of cluster coordination; at least 10, or 0 for no limit"),
          CONFIG_KEY(BusyTimeout, "busy timeout of the pool", kInternal),
      });
  return desc;
}

// None of the three proxy keys carries a tag.
const gcfgenv::StructDesc& proxyConfigDesc() {
  using Section = ProxyConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "ProxyConfig",
      {
          CONFIG_KEY(URL, "proxy of outbound traffic, a URL or host[:port] with the http scheme assumed"),
          CONFIG_KEY(User, "user at the proxy"),
          CONFIG_KEY(Password, "password at the proxy"),
      });
  return desc;
}

}  // namespace config
