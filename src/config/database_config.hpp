#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "config/duration.hpp"
#include "config/encrypted_string.hpp"

// The sections of the databases and of outbound connections.
namespace config {

class Configuration;

// What a reload may change of the database settings while the server runs.
struct DatabaseReloadableSettings {
  std::atomic<bool> EnableSchemaModifiers{true};
};

// The Database section.
class DatabaseConfig {
 public:
  std::string Provider = "sqlite";
  std::int64_t MaxIdleConnections = 5;
  std::int64_t MaxOpenConnections = 10;
  Duration ConnectionMaxLifetime = Minutes(1);
  Duration ConnectionTimeout = Minutes(1);
  std::string QueryLogFile;
  std::string MetricsQueryLogFile;
  bool IgnoreSchemaDowngrade = false;
  std::int64_t DebugLocksStore = 0;

  const std::string& GetProvider() const { return Provider; }

  // Whether bulk import may disable foreign keys and some indexes, as last published.
  bool EnableSchemaModifiers() const { return reloadable_->EnableSchemaModifiers.load(); }

  // New runtime settings holding the section's own switch, no longer shared
  // with copies made before.
  void buildReloadableSettings() {
    reloadable_ = std::make_shared<DatabaseReloadableSettings>();
    reloadable_->EnableSchemaModifiers.store(enableSchemaModifiers_);
  }

  // Takes over the published configuration's switch, saying so on the line logger
  // when it changes.
  void updateReloadableConfig(const Configuration& published);

 private:
  bool enableSchemaModifiers_ = true;
  // Shared by copies of the configuration, so a reload reaches the running one.
  std::shared_ptr<DatabaseReloadableSettings> reloadable_ = std::make_shared<DatabaseReloadableSettings>();
};

// The Sqlite section.
class SqliteConfig {
 public:
  std::string Dir;
  std::string Name = "halvern-wy";
  std::int64_t BusyTimeout = 8000;
  bool WriteAheadLogging = true;
  bool NoNFSCheck = false;

  // The database files, derived at resolution.
  const std::string& DbPath() const { return dbPath_; }
  const std::string& MetricsDbPath() const { return metricsDbPath_; }
  void SetDbPaths(std::string db, std::string metrics_db) {
    dbPath_ = std::move(db);
    metricsDbPath_ = std::move(metrics_db);
  }

 private:
  std::string dbPath_;
  std::string metricsDbPath_;
};

// The Postgres section.
struct PostgresConfig {
  std::string URL;
  std::string UsageDataURL;
  EncryptedString Password;
  EncryptedString UsageDataPassword;
  bool OfflineOnUpgrade = false;
  std::int64_t ConnectionRetries = 5;
  std::string AzureClientId;
  EncryptedString AzureClientSecret;
  std::string AzureTenantId;
};

// The PostgresPool section.
struct PostgresPoolConfig {
  std::int64_t MaxOpenConnections = 10;
  Duration BusyTimeout = Seconds(8);
};

// The Proxy section.
struct ProxyConfig {
  std::string URL;
  std::string User;
  EncryptedString Password;
};

}  // namespace config
