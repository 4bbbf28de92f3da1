#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "auth/bootstrap/public_key.hpp"
#include "config/duration.hpp"
#include "config/setting_types.hpp"
#include "core/error.hpp"

// The sections of the server's own processes, logs and switches.
namespace config {

class Configuration;

// The Debug section.
struct DebugConfig {
  std::string DetectLeaks;
  std::string Log;
  bool LogHeaders = false;
  bool TaskMonitor = false;
  bool Stacks = true;
  bool UiNoCache = false;
  std::string Listen;
  std::int64_t Mutex = 0;
  Duration ReadTimeout = Minutes(1);
  Duration WriteTimeout = Minutes(5);
  bool EnforceXSRF = true;
  Duration TaskDumpInterval;
  bool FatalUnexpectedRecursion = false;
};

// The Launcher section (deprecated).
class LauncherConfig {
 public:
  bool Disabled = true;
  std::string Address = "localhost";
  std::uint32_t Port = 5561;
  std::string ServerUser;
  std::string AdminGroup;
  bool DebugLogging = false;
  bool DisableSSL = false;
  std::string Key;
  std::string Certificate;
  std::string CACert;
  std::string CustomBin;
  std::int64_t RequestTimeoutSeconds = 120;
  std::int64_t TransportTimeoutMinutes = 180;
  std::int64_t HeartbeatIntervalSeconds = 5;

  bool IsAutoConfig() const { return autoConfig_; }
  void AutoConfig(bool enabled) { autoConfig_ = enabled; }
  bool Privileged() const { return privileged_; }

 private:
  bool autoConfig_ = false;
  bool privileged_ = false;
};

// The Logging section; empty keys take the loggers' own defaults.
struct LoggingConfig {
  std::string SystemLog;
  std::string SystemLogLevel;
  std::string SystemLogFormat;
};

// The AuditLog section.
struct AuditLogConfig {
  bool Enabled = false;
  std::string AuditLog;
  std::string AuditLogFormat;
};

// The bootstrap key in force, replaced on reload while requests read it.
struct ReloadableBootstrapConfig {
  std::shared_mutex lock;
  bool enabled = false;
  std::shared_ptr<const bootstrap::RsaPublicKey> publicKey;
};

// The Bootstrap section.
class BootstrapConfig {
 public:
  bool Enabled = true;
  std::string PublicKey;

  // Resets the key in force, then decodes PublicKey when the section is
  // enabled; a key that does not decode leaves bootstrap disabled.
  core::Status ValidatePublicKey() const;
  // The key in force, or null while bootstrap is disabled.
  std::shared_ptr<const bootstrap::RsaPublicKey> GetPublicKey() const;
  // After a reload: validates the newly published section's key (logging a
  // failure) into the state this section shares with it.
  void updateReloadableConfig(const Configuration& published) const;

 private:
  // Empty until the key is validated; shared by copies of the configuration.
  std::shared_ptr<ReloadableBootstrapConfig> reloadable_ = std::make_shared<ReloadableBootstrapConfig>();
};

// The Ledgrave section: the usage-data sidecar.
struct LedgraveConfig {
  bool Enabled = false;
  std::string BinaryPath = "/opt/halvern-wy/bin/ledgrave";
  std::string ConfigPath = "/etc/halvern-wy/ledgrave/wendry-ledgrave.gcfg";
  std::string Environment;
  Duration ShutdownTimeout = Seconds(30);
  std::string User;
  std::string StorageLocation = "/var/lib/kavel-ledgrave/data";
  LedgraveStorageAccess StorageAccess{"group"};
  bool S3Enabled = false;
  std::string S3Bucket;
  std::string S3Prefix;
  std::string S3Region;
  std::string S3Profile;
  std::string S3Endpoint;
  bool SkipTLSVerify = false;
  bool Debug = false;
  std::int64_t LogOTLPPort = 0;

  // Enabled with a port for OTLP log events.
  bool OTelLogsEnabled() const { return Enabled && LogOTLPPort > 0; }
};

// The FeatureFlags section.
struct FeatureFlagsConfig {
  FeatureFlags Enabled;
};

// The Tenancy section.
struct TenancyConfig {
  std::string BaseDomain;
};

}  // namespace config
