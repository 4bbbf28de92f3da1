#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/builder_config.hpp"
#include "config/database_config.hpp"
#include "config/encrypted_string.hpp"
#include "config/experimental.hpp"
#include "config/identity_config.hpp"
#include "config/mail_config.hpp"
#include "config/priority_config.hpp"
#include "config/runtime_config.hpp"
#include "config/server_config.hpp"
#include "config/service_config.hpp"
#include "config/source_config.hpp"
#include "config/storage_config.hpp"
#include "config/storage_server_config.hpp"
#include "services/storage/storage_server.hpp"
#include "slog/logger.hpp"
#include "sysreqs/types/system.hpp"

namespace config {

// OAuth 2.0 client-credentials settings for signing in to PostgreSQL with a
// service principal.
struct ClientCredentials {
  std::string ClientID{};
  std::string ClientSecret{};
  std::string TokenURL{};
  std::vector<std::string> Scopes{};
  bool AuthInParams = true;  // credentials in the request body, not basic authentication
};

// The repository server's configuration: one field per INI section, one field
// of a section per key; named maps are sections of named subsections. A copy is
// deep for everything the file can set and shares the private state (settings
// key, loggers, reload lock, cached client credentials) with the original.
class Configuration {
 public:
  ServerConfig Server;
  GraphConfig Graph;
  RepoConfig Repos;
  AuthConfig Authentication;
  OpenIDConnectConfig OpenIDConnect;
  std::map<std::string, IdentityFederationConfig> IdentityFederation;
  std::map<std::string, KavelProductTrustConfig> KavelProductTrust;
  std::map<std::string, PackageVulnerabilitiesInstanceConfig> PackageVulnerabilitiesInstance;
  BinariesConfig Binaries;
  ClusterConfig Cluster;
  MigrationConfig Migration;
  BuilderConfig Default_Builder;
  std::map<std::string, BuilderConfig> Builder;
  types::System LocalBuilderSystem;
  CacheConfig Cache;
  ApiConfig API;
  HttpConfig HTTP;
  HttpsConfig HTTPS;
  HttpRedirectConfig HttpRedirect;
  UsageDataConfig UsageData;
  MetricsConfig Metrics;
  AIConfig AI;
  TracingConfig Tracing;
  ManifestConfig Manifest;
  CranConfig CRAN;
  VulnsConfig Vulnerabilities;
  DistrosConfig Distros;
  SystemReqsConfig SystemRequirements;
  BiocConfig Bioconductor;
  PyPIConfig PyPI;
  OpenVSXConfig OpenVSX;
  GitConfig Git;
  SourcesConfig Sources;
  DatabaseConfig Database;
  SqliteConfig Sqlite;
  PostgresConfig Postgres;
  PostgresPoolConfig PostgresPool;
  ProxyConfig Proxy;
  StorageConfig Storage;
  StorageAuditConfig StorageAudit;
  std::map<std::string, StorageAlertConfig> StorageAlerts;
  std::map<std::string, StorageConfigFile> FileStorage;
  std::map<std::string, StorageConfigS3> S3Storage;
  std::map<std::string, config::GroupToScopeMapping> GroupToScopeMapping;
  std::map<std::string, config::RoleToScopeMapping> RoleToScopeMapping;
  SwaggerConfig Swagger;
  config::Priority Priorities;
  ConcurrencyStringMap Priority;
  DebugConfig Debug;
  LauncherConfig Launcher;
  config::EvictionPolicy Default_EvictionPolicy;
  std::map<std::string, config::EvictionPolicy> EvictionPolicy;
  LoggingConfig Logging;
  AuditLogConfig AuditLog;
  BootstrapConfig Bootstrap;
  LedgraveConfig Ledgrave;
  FeatureFlagsConfig FeatureFlags;
  TenancyConfig Tenancy;
  PackageVulnerabilitiesConfig PackageVulnerabilities;
  ExperimentalConfig Experimental;
  MailConfig Mail;
  SMTPConfig SMTP;

  // The path of the loaded file; empty before loading.
  const std::string& SourceFile() const { return sourceFile_; }

  // Loggers belong to a record that is not yet shared.
  void SetLogger(slog::Logger logger) { logger_ = std::move(logger); }
  void SetAuditLogger(slog::Logger logger) { auditLogger_ = std::move(logger); }
  const std::optional<slog::Logger>& AuditLogger() const { return auditLogger_; }

  // The settings key in use; empty until one is installed.
  const Key& KeySource() const { return keySource_; }

  // Loads the configuration file named by a -config/--config argument or
  // HALVERN_WY_CONFIG, with its WENDRY_* overrides, then the server's flags
  // (which win), locates the secret settings and builds the loggers. When
  // reloading, the flags and loggers stay as they are. Without a file that is
  // `required` it fails; otherwise the defaults stand.
  core::Status Load(bool required, bool reloading);

  // When Load last started.
  std::chrono::system_clock::time_point LastReload() const;

  // Chooses the settings key once at start-up: a legacy key file on disk is
  // first migrated into persistent storage (unless storage already holds a
  // key); then WENDRY_ENCRYPTION_KEY when set, else the stored key, made and
  // stored when there is none. True when a new key was made. On failure the
  // key in use stays as it was.
  core::Result<bool> SetupEncryption(virizador::StorageServer& storage);

  // The payload of a value with the settings key (AES with
  // Server.UseFIPSEncryption).
  core::Result<std::string> Encrypt(std::string_view plain) const;

  // Reads one value (from the terminal without echo, else one line of the
  // prompt's input) and writes its payload and a line feed to the prompt's output.
  core::Status EncryptValue() const;

  // The storage library's configuration of a storage class at a destination
  // ("file" or "s3", compared exactly): cache timeout and chunk size, with the
  // class's file or S3 subsection when it has one.
  virizador::Config StorageServerConfig(std::string_view storage_class, std::string_view destination) const;

  // Refreshes the runtime manifest settings of CRAN, Bioconductor, PyPI,
  // Vulnerabilities, OpenVSX and Distros from this record; failures are logged
  // and leave the previous values.
  void UpdateReloadableManifestConfigs() const;

  // Sets Logging.SystemLogLevel to the name of the level of the process's first
  // system logger ("INFO" before there is one).
  void ResetLoggerLevel();

  // The client credentials of the PostgreSQL service principal, or null without
  // Postgres.AzureClientId; built once and kept (also by copies of the record).
  std::shared_ptr<const ClientCredentials> AzureClient() const;

 private:
  friend Configuration NewDefaultConfiguration();
  friend const slog::Logger& configLogger(const Configuration& config);

  struct AzureClientCache;

  Configuration();

  core::Status loadFromFile(const std::string& path);
  void touchLastReload();

  // Builds the system logger from [Logging] and installs it as the process's
  // default logger; nothing when reloading.
  void loadLogger(bool reloading);
  // Builds the audit logger from [AuditLog]; nothing when reloading.
  core::Status loadAuditLogger(bool reloading);

  std::string sourceFile_;
  Key keySource_;
  slog::Logger logger_;
  std::optional<slog::Logger> auditLogger_;
  std::chrono::system_clock::time_point lastReload_;
  std::shared_ptr<std::shared_mutex> reloadLock_ = std::make_shared<std::shared_mutex>();
  std::shared_ptr<AzureClientCache> azureClient_;
};

// A record holding every built-in default. Empties the process-wide list of
// reload callbacks, and reads the temporary directory and HALVERN_WY_KUBE_TOKEN
// (the builder template's token) at the call.
Configuration NewDefaultConfiguration();

}  // namespace config
