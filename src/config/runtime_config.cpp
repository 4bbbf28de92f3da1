/*
 * BootstrapConfig keeps its decoded public key and an enabled flag in a shared reloadable object
 * guarded by a reader-writer lock. ValidatePublicKey rebuilds that state under the exclusive lock,
 * GetPublicKey reads it under the shared lock, and the reload hook reruns the validation for the
 * published record. The remaining functions each build a static descriptor table for one section,
 * pairing every key with a help text and optional tags such as kInternal, kHup or kConfigApi.
 */
#include "config/runtime_config.hpp"

#include <mutex>

#include "config/configuration.hpp"
#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"

namespace config {

// Works on a const object because it writes only through reloadable_. The state is cleared before
// anything else, so a disabled section, an empty key or a decode failure all leave it disabled
// with no key. Holding the exclusive lock for the whole call means readers see either the old
// state or the finished new one.
core::Status BootstrapConfig::ValidatePublicKey() const {
  const std::unique_lock lock(reloadable_->lock);
  reloadable_->enabled = false;
  reloadable_->publicKey = nullptr;
  if (!Enabled || PublicKey.empty()) {
    return {};
  }
  // On a decode error this returns at once, leaving the cleared, disabled state in place.
  CORE_ASSIGN_OR_RETURN(bootstrap::RsaPublicKey key, bootstrap::DecodePublicKey(PublicKey));
  // A shared pointer to a const key lets callers of GetPublicKey keep using a key after a later
  // reload replaces it.
  reloadable_->publicKey = std::make_shared<const bootstrap::RsaPublicKey>(std::move(key));
  reloadable_->enabled = true;
  return {};
}

// Returns null whenever the flag is off, even if a key pointer is stored.
std::shared_ptr<const bootstrap::RsaPublicKey> BootstrapConfig::GetPublicKey() const {
  const std::shared_lock lock(reloadable_->lock);
  return reloadable_->enabled ? reloadable_->publicKey : nullptr;
}

// The check runs on the published record's Bootstrap section, so the reloadable state that section
// points to is reset and refilled. An invalid key leaves that state disabled and is only logged as
// a warning, without reaching the caller.
void BootstrapConfig::updateReloadableConfig(const Configuration& published) const {
  slog::Default().Debug("Updating reloadable bootstrap configuration");
  if (const core::Status status = published.Bootstrap.ValidatePublicKey(); !status) {
    slog::Default().Warn("Reloaded bootstrap configuration is invalid", "error", status.error().message());
  }
}

const gcfgenv::StructDesc& debugConfigDesc() {
  using Section = DebugConfig;
  // The function-local static is built once, with initialisation that is safe across threads, and
  // every call returns a reference to the same table.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "DebugConfig",
      {
          CONFIG_KEY(DetectLeaks, "empty, \"warn\" or \"panic\"", kInternal),
          CONFIG_KEY(Log, "debug log regions to enable, separated by blanks; \"verbose\" enables all", kInternal)
              .Ini("Log"),
          CONFIG_KEY(LogHeaders, "log request headers", kInternal),
          CONFIG_KEY(TaskMonitor, "periodically log the number of running tasks", kInternal),
          CONFIG_KEY(Stacks, "log a stack dump on the user signal 1", kInternal),
          CONFIG_KEY(UiNoCache, "send a Cache-Control header against browser caching", kInternal),
          CONFIG_KEY(Listen, "listen address of the debug server with the profiling endpoint", kInternal),
          CONFIG_KEY(Mutex, "fraction of mutex contention events profiled", kInternal),
          CONFIG_KEY(ReadTimeout, "read (and idle) timeout of the debug server"),
          CONFIG_KEY(WriteTimeout, "write timeout of the debug server"),
          CONFIG_KEY(EnforceXSRF, "detect mismatched XSRF tokens", kInternal),
          CONFIG_KEY(TaskDumpInterval, "interval of dumping the list of running tasks to standard output",
                     kInternal),
          CONFIG_KEY(FatalUnexpectedRecursion, "fatal error when queued work recurses unexpectedly", kInternal),
      });
  return desc;
}

const gcfgenv::StructDesc& launcherConfigDesc() {
  using Section = LauncherConfig;
  // ServerUser and AdminGroup carry a documented default through kDocumentedDefaultTag, and the
  // other keys carry only their help text and tags.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "LauncherConfig",
      {
          CONFIG_KEY(Disabled, "disables the job launcher", kInternal),
          CONFIG_KEY(Address, "IPv4 or IPv6 address, or path of a Unix socket", kInternal),
          CONFIG_KEY(Port, "port, 0 to 65535", kInternal),
          CONFIG_KEY(ServerUser, "user running the launcher", kInternal).With(kDocumentedDefaultTag, "halvern-wy"),
          CONFIG_KEY(AdminGroup, "group that sees all jobs", kInternal).With(kDocumentedDefaultTag, "halvern-wy"),
          CONFIG_KEY(DebugLogging, "verbose launcher logs in Server.LauncherDir", kInternal),
          CONFIG_KEY(DisableSSL, "plain HTTP to the launcher", kInternal),
          CONFIG_KEY(Key, "private key file of Certificate", kInternal),
          CONFIG_KEY(Certificate, "certificate file of the launcher", kInternal),
          CONFIG_KEY(CACert, "root certificate of a self-signed Certificate", kInternal),
          CONFIG_KEY(CustomBin, "path of the launcher executable", kInternal),
          CONFIG_KEY(RequestTimeoutSeconds, "seconds a plugin has per request", kInternal),
          CONFIG_KEY(TransportTimeoutMinutes, "minutes an HTTP request to the launcher may take", kInternal),
          CONFIG_KEY(HeartbeatIntervalSeconds, "seconds between heartbeats; 0 disables", kInternal),
      });
  return desc;
}

const gcfgenv::StructDesc& loggingConfigDesc() {
  using Section = LoggingConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "LoggingConfig",
      {
          CONFIG_KEY(SystemLog, "\"STDOUT\", \"STDERR\" or a file path"),
          CONFIG_KEY(SystemLogLevel, "\"ERROR\", \"WARNING\", \"INFO\", \"DEBUG\" or \"TRACE\"", kHup),
          CONFIG_KEY(SystemLogFormat, "\"TEXT\", \"STRUCTURED\" or \"JSON\""),
      });
  return desc;
}

const gcfgenv::StructDesc& auditLogConfigDesc() {
  using Section = AuditLogConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "AuditLogConfig",
      {
          CONFIG_KEY(Enabled, "write the audit log", kConfigApi),
          CONFIG_KEY(AuditLog, "\"STDOUT\", \"STDERR\", a file path, or a comma list of these"),
          CONFIG_KEY(AuditLogFormat, "\"TEXT\", \"STRUCTURED\" or \"JSON\""),
      });
  return desc;
}

const gcfgenv::StructDesc& bootstrapConfigDesc() {
  using Section = BootstrapConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "BootstrapConfig",
      {
          CONFIG_KEY(Enabled, "accept bootstrap requests"),
          CONFIG_KEY(PublicKey,
                     "base64 of a PEM-encoded RSA public key that verifies requests and encrypts responses"),
      });
  return desc;
}

const gcfgenv::StructDesc& ledgraveConfigDesc() {
  using Section = LedgraveConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "LedgraveConfig",
      {
          CONFIG_KEY(Enabled, "run the sidecar process"),
          CONFIG_KEY(BinaryPath, "path of its executable"),
          CONFIG_KEY(ConfigPath, "path of its generated configuration file"),
          CONFIG_KEY(Environment, "environment name of its metrics"),
          CONFIG_KEY(ShutdownTimeout, "longest graceful stop"),
          CONFIG_KEY(User, "user it runs as; empty: the server's user"),
          CONFIG_KEY(StorageLocation, "its data directory"),
          CONFIG_KEY(StorageAccess, "\"all\" (0664), \"group\" (0660) or \"owner\" (0600)"),
          CONFIG_KEY(S3Enabled, "store its data in S3"),
          CONFIG_KEY(S3Bucket, "S3 bucket of its data"),
          CONFIG_KEY(S3Prefix, "S3 prefix of its data"),
          CONFIG_KEY(S3Region, "S3 region of its data"),
          CONFIG_KEY(S3Profile, "AWS profile of its data"),
          CONFIG_KEY(S3Endpoint, "S3 endpoint of its data; selects path-style addressing"),
          CONFIG_KEY(SkipTLSVerify, "skip certificate checks towards the server's metrics endpoint"),
          CONFIG_KEY(Debug, "debug logging of the sidecar"),
          CONFIG_KEY(LogOTLPPort, "local port receiving OTLP log events"),
      });
  return desc;
}

const gcfgenv::StructDesc& featureFlagsConfigDesc() {
  using Section = FeatureFlagsConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "FeatureFlagsConfig", {CONFIG_KEY(Enabled, "the enabled feature flags, one INI line each", kInternal)});
  return desc;
}

const gcfgenv::StructDesc& tenancyConfigDesc() {
  using Section = TenancyConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "TenancyConfig",
      {
          CONFIG_KEY(BaseDomain,
                     "domain under which a host name made of a tenant name and this domain names that tenant; "
                     "empty: only the header X-Vesk-Tenant names one",
                     kInternal),
      });
  return desc;
}

}  // namespace config
