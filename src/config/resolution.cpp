/*
 * Turns a freshly loaded configuration into the one the server runs with. It fills values derived
 * from other settings or from the host, normalises text settings, checks ranges and cross-setting
 * rules, and resolves paths and logs. ResolveWithStop runs these helpers in a fixed order and
 * returns the first failure, leaving the configuration changed up to that point. Its last step
 * registers a callback that keeps a resolved copy in step with later reloads. Resolve supplies a
 * process-wide stopper and task list and lets only one resolution run at a time.
 */
#include "config/resolution.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>

#include <fmt/ranges.h>

#include "buildinfo/buildinfo.hpp"
#include "config/configuration.hpp"
#include "config/mail_checks.hpp"
#include "config/manifest_settings.hpp"
#include "config/package_retention.hpp"
#include "config/section_checks.hpp"
#include "config/server_resolution.hpp"
#include "config/storage_destinations.hpp"
#include "core/text.hpp"
#include "cron/schedule.hpp"
#include "debug/debug.hpp"
#include "internal/auth_resolution.hpp"
#include "internal/directories.hpp"
#include "internal/mail_checks.hpp"
#include "internal/reload_callbacks.hpp"
#include "internal/resolution.hpp"
#include "internal/section_checks.hpp"
#include "internal/server_resolution.hpp"
#include "internal/text.hpp"
#include "rpackagerewriter/version/manifest_version.hpp"
#include "slog/logger.hpp"
#include "util/paths.hpp"
#include "util/plain_version.hpp"

namespace config {
namespace {

// Used when a source's ManifestThreshold is zero.
constexpr std::uint64_t kDefaultManifestThreshold = 20 * MB;
constexpr std::int64_t kMinPackageCacheSize = 1500;
constexpr std::uint64_t kMinRewriteBufferSize = 1024;
constexpr std::uint64_t kRaisedRewriteBufferSize = 2048;
constexpr std::int64_t kMaxKubeJobConcurrency = 200;
constexpr std::int64_t kMinPoolConnections = 10;
constexpr std::int64_t kMaxDownloadRetries = 50;
constexpr std::uint64_t kMinChunkSize = 100 * KB;
constexpr std::uint64_t kMaxChunkSize = 100 * MB;
constexpr std::string_view kApiSuffix = "/__api__";

// Reads the host name into a zeroed buffer one byte longer than the limit; a failure becomes an
// error carrying the errno message.
core::Result<std::string> hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name) != 0) {
    return core::fail("hostname: {}", std::error_code(errno, std::generic_category()).message());
  }
  return std::string(name);
}

// Fills each field only when it is empty or zero, so a value set in the file wins. PIDFileDir
// copies SockFileDir as it stands at this point. ConcurrentReads uses the core count but never
// less than 1, since hardware_concurrency may report 0.
core::Status derivedDefaults(Configuration& config) {
  if (config.Server.ServerName.empty()) {
    config.Server.ServerName = fmt::format("Kavel Wendry v{}", buildinfo::kVersion);
  }
  if (config.Server.HostName.empty()) {
    CORE_ASSIGN_OR_RETURN(config.Server.HostName, hostName());
  }
  if (config.Server.PIDFileDir.empty()) {
    config.Server.PIDFileDir = config.Server.SockFileDir;
  }
  if (config.Graph.ConcurrentReads == 0) {
    config.Graph.ConcurrentReads = std::max(1u, std::thread::hardware_concurrency());
  }
  // CRAN and Bioconductor share the same 20 MB fallback.
  for (ByteSize* threshold : {&config.CRAN.ManifestThreshold, &config.Bioconductor.ManifestThreshold}) {
    if (threshold->Bytes() == 0) {
      *threshold = ByteSize(kDefaultManifestThreshold);
    }
  }
  return {};
}

// Checks CRAN, PyPI and Bioconductor in that order and reports only the first date that does not
// parse, naming its section.
core::Status pinnedDates(const Configuration& config) {
  for (const auto& [name, date] :
       {std::pair{"CRAN", &config.CRAN.ManifestPinned}, std::pair{"PyPI", &config.PyPI.ManifestPinned},
        std::pair{"Bioconductor", &config.Bioconductor.ManifestPinned}}) {
    if (!date->ToDate()) {
      return core::fail(
          "invalid {0}.ManifestPinned setting {1}; {0}.ManifestPinned must be a valid date in "
          "YYYY-MM-DD format",
          name, date->value);
    }
  }
  return {};
}

// Each named builder takes from Default_Builder every field it leaves empty or zero.
// S3BucketOwnerFullControl is copied whenever the builder's is false, so a true template value
// applies to every builder. This runs before builders(), which then checks the filled-in
// MaxJobConc.
void builderDefaults(Configuration& config) {
  const BuilderConfig& template_ = config.Default_Builder;
  for (auto& [name, builder] : config.Builder) {
    if (builder.KubeToken.empty()) {
      builder.KubeToken = template_.KubeToken;
    }
    if (builder.MaxJobConc == 0) {
      builder.MaxJobConc = template_.MaxJobConc;
    }
    if (builder.S3BucketRegion.empty()) {
      builder.S3BucketRegion = template_.S3BucketRegion;
    }
    if (builder.KubeJobTimeout == 0) {
      builder.KubeJobTimeout = template_.KubeJobTimeout;
    }
    if (!builder.S3BucketOwnerFullControl) {
      builder.S3BucketOwnerFullControl = template_.S3BucketOwnerFullControl;
    }
  }
}

// Runs the section checks in this order and stops at the first failure, so a later section's error
// shows only once the earlier ones pass.
core::Status sectionValidators(Configuration& config) {
  CORE_TRY(ValidateJanitorSettings(config));
  CORE_TRY(ValidateGitAllowedHosts(config));
  CORE_TRY(validateLedgrave(config));
  CORE_TRY(CheckEmailSettings(config));
  CORE_TRY(validatePackageVulnerabilitiesSummary(config));
  return validatePackageRequestReviewers(config);
}

core::Status listeners(const Configuration& config) {
  CORE_TRY(CheckDomainSocketSettings(config));
  CORE_TRY(CheckHttpsSettings(config));
  return CheckHttpListenerSettings(config);
}

// Only logs; no deprecated setting makes resolution fail. The optional advice is appended right
// after "ignored", so it carries its own leading separator.
void deprecationWarnings(const Configuration& config) {
  const slog::Logger log = slog::Default();
  const auto deprecated = [&](bool set, std::string_view setting, std::string_view advice = {}) {
    if (set) {
      log.Warn(fmt::format("The `{}` setting has been deprecated and will be ignored{}", setting, advice));
    }
  };
  deprecated(!config.CRAN.SyncMode.empty(), "CRAN.SyncMode");
  deprecated(config.PyPI.DownloadConcurrency != PyPIConfig::kUnsetDownloadConcurrency,
             "PyPI.DownloadConcurrency");
  deprecated(!config.PyPI.SyncSchedule.empty(), "PyPI.SyncSchedule");
  deprecated(!config.CRAN.SyncSchedule.empty(), "CRAN.SyncSchedule");
  deprecated(!config.Bioconductor.SyncSchedule.empty(), "Bioconductor.SyncSchedule");
  deprecated(config.Server.InMemoryPackageGraphSize.Bytes() != 0, "Server.InMemoryPackageGraphSize");
  deprecated(config.Graph.EvictionInterval.Value().count() > 0, "Graph.EvictionInterval");
  deprecated(config.Authentication.WarningDelay.Value().count() > 0, "Authentication.WarningDelay");
  deprecated(config.OpenVSX.DelaySyncDuration.Value().count() > 0, "OpenVSX.DelaySyncDuration",
             "; use a minimum-age blocklist rule to delay new Open VSX extensions");

  const ServerConfig& server = config.Server;
  // These server settings log a fixed message with the setting as a field, unlike the formatted
  // lines above.
  for (const auto& [set, setting] :
       {std::pair{!server.PackageRequestPyPIIndexURL.empty(), "Server.PackageRequestPyPIIndexURL"},
        std::pair{!server.PackageRequestUvPath.empty(), "Server.PackageRequestUvPath"},
        std::pair{!server.PackageRequestUvCacheDir.empty(), "Server.PackageRequestUvCacheDir"},
        std::pair{server.PackageRequestUvCachePruneInterval.Value().count() > 0,
                  "Server.PackageRequestUvCachePruneInterval"},
        std::pair{server.PackageRequestPyPIResolveConcurrency != 0,
                  "Server.PackageRequestPyPIResolveConcurrency"}}) {
    if (set) {
      log.Warn("A deprecated setting has been set and will be ignored", "setting", std::string(setting));
    }
  }
  for (const auto& [name, instance] : config.PackageVulnerabilitiesInstance) {
    // Matches "push" exactly; other spellings get no warning.
    if (instance.Direction == "push") {
      log.Warn(
          "The `Direction` setting of a `PackageVulnerabilitiesInstance` section has been deprecated and "
          "will be "
          "ignored; delete the line",
          "instance", name);
    }
  }
}

core::Status schedules(const Configuration& config) {
  for (const auto& [value, setting] :
       {std::pair{&config.Server.UsageDataSchedule, "Server.UsageDataSchedule"},
        std::pair{&config.Server.EvictionSweepSchedule, "Server.EvictionSweepSchedule"},
        std::pair{&config.Server.PackagesEvictionSchedule, "Server.PackagesEvictionSchedule"}}) {
    // A blank schedule is allowed; any other value must parse as a standard crontab expression.
    if (!value->empty() && !cron::ParseStandard(*value)) {
      return core::fail("When non-blank, {} must use a valid crontab format.", setting);
    }
  }
  return {};
}

core::Status landingPage(const std::string& page) {
  if (page.empty()) {
    return {};
  }
  std::error_code ec;
  // The error_code overload does not throw. A missing path can show up as ENOENT in ec or as a
  // not_found type with no error, and both give the same message. Any other stat error is reported
  // together with the path.
  const std::filesystem::file_status status = std::filesystem::status(page, ec);
  if (ec == std::errc::no_such_file_or_directory ||
      (!ec && status.type() == std::filesystem::file_type::not_found)) {
    return core::fail("Server.LandingPage points to a location that does not exist.");
  }
  if (ec) {
    return core::fail("Error accessing the location indicated by Server.LandingPage: stat {}: {}", page,
                      ec.message());
  }
  if (std::filesystem::is_directory(status)) {
    return core::fail("Server.LandingPage must point to a file, not a directory.");
  }
  return {};
}

core::Status gitSettings(GitConfig& git) {
  // A negative PollInterval fails; zero passes.
  if (git.PollInterval.Value().count() < 0) {
    return core::fail("Git.PollInterval must greater than or equal to 0.");
  }
  // Lowercased in place before the comparison, so "Delete" is accepted and stored as "delete".
  git.OnTagDelete = core::to_lower(git.OnTagDelete);
  if (git.OnTagDelete != "keep" && git.OnTagDelete != "delete") {
    return core::fail("invalid value {} for Git.OnTagDelete; valid values are 'keep' and 'delete'",
                      git.OnTagDelete);
  }
  return {};
}

core::Status builders(const Configuration& config) {
  // An empty key is a Builder section given without a name.
  if (config.Builder.contains("")) {
    return core::fail(
        "Cannot parse unnamed builder configuration. For simple configurations use `[Builder \"default\"]`.");
  }
  for (const auto& [name, builder] : config.Builder) {
    // The range is enforced only for Kube-enabled builders, so MaxJobConc 0 on a builder without
    // Kube passes.
    if (builder.KubeEnabled && (builder.MaxJobConc < 1 || builder.MaxJobConc > kMaxKubeJobConcurrency)) {
      return core::fail("Builder[{}].MaxJobConc must be between 1 and 200.", name);
    }
  }
  return {};
}

core::Status postgres(Configuration& config) {
  PostgresConfig& pg = config.Postgres;
  // Reached only for the pgx provider, and a URL is required first.
  if (pg.URL.empty()) {
    return core::fail("Must supply Postgres.URL property when selecting Postgres as your Database.Provider");
  }
  // Records that UsageDataPassword was copied from Password, so the Azure check below does not
  // reject a value the file never set.
  bool password_defaulted = false;
  if (config.Server.UsageDataEnabled) {
    if (pg.UsageDataURL.empty()) {
      pg.UsageDataURL = pg.URL;
      slog::Default().Debug("`[Postgres].UsageDataURL` is not set, defaulting to `[Postgres].URL`");
    }
    if (!pg.UsageDataPassword.IsSet()) {
      pg.UsageDataPassword = pg.Password;
      pg.UsageDataPassword.Overwritten();
      password_defaulted = true;
      slog::Default().Debug("`[Postgres].UsageDataPassword` is not set, defaulting to `[Postgres].Password`");
    }
  }
  const std::int64_t pool = config.PostgresPool.MaxOpenConnections;
  // Zero passes, and so does anything from 10 upward; 5 fails.
  if (pool != 0 && pool < kMinPoolConnections) {
    return core::fail(
        "Invalid PostgresPool.MaxOpenConnections setting {}. Must be either 0 or greater than or equal "
        "to 10",
        pool);
  }
  // With an Azure client id, the secret and tenant are required and neither password may come from
  // the file.
  if (!pg.AzureClientId.empty()) {
    if (!pg.AzureClientSecret.IsSet()) {
      return core::fail("Postgres.AzureClientSecret cannot be empty when Postgres.AzureClientId is set");
    }
    if (pg.AzureTenantId.empty()) {
      return core::fail("Postgres.AzureTenantId cannot be empty when Postgres.AzureClientId is set");
    }
    if (pg.Password.IsSet()) {
      return core::fail("Postgres.Password must be empty when Postgres.AzureClientId is set");
    }
    if (pg.UsageDataPassword.IsSet() && !password_defaulted) {
      return core::fail("Postgres.UsageDataPassword must be empty when Postgres.AzureClientId is set");
    }
  }
  return {};
}

// Resolves the two query log paths every time. The access and service logs are resolved only when
// set, and each is announced through the configuration's logger.
void logFiles(Configuration& config) {
  const slog::Logger& server_log = configLogger(config);
  config.Database.QueryLogFile = resolveFile(config.Database.QueryLogFile, false).path;
  config.Database.MetricsQueryLogFile = resolveFile(config.Database.MetricsQueryLogFile, false).path;
  if (!config.Server.AccessLog.empty()) {
    config.Server.AccessLog = resolveFile(config.Server.AccessLog, false).path;
    server_log.Info("Using HTTP access log", "access_log", config.Server.AccessLog);
  }
  if (!config.Server.ServiceLog.empty()) {
    config.Server.ServiceLog = resolveFile(config.Server.ServiceLog, false).path;
    server_log.Info("Using Service log", "service_log", config.Server.ServiceLog);
  }
}

// The outputs of a log setting as a line lists them: STDOUT and STDERR as they
// are, anything else resolved as a path.
std::string logDestinations(std::string_view setting) {
  std::vector<std::string> listed;
  // Pieces are trimmed and compared case-sensitively, so "stdout" is resolved as a file path.
  // "STDERR, logs/a.log" lists STDERR followed by the resolved path, joined with ", ".
  for (std::string_view piece : splitAll(setting, ',')) {
    const std::string_view trimmed = core::trim_space(piece);
    if (trimmed == "STDOUT" || trimmed == "STDERR") {
      listed.emplace_back(trimmed);
    } else {
      listed.push_back(resolveFile(trimmed, false).path);
    }
  }
  return fmt::format("{}", fmt::join(listed, ", "));
}

void logStreams(const Configuration& config) {
  const slog::Logger& server_log = configLogger(config);
  if (!config.Logging.SystemLog.empty()) {
    server_log.Info("Using Server log(s)", "streams", logDestinations(config.Logging.SystemLog));
  }
  if (!config.AuditLog.AuditLog.empty()) {
    server_log.Info("Using Audit log(s)", "audit_streams", logDestinations(config.AuditLog.AuditLog));
  }
}

core::Status minorVersionLimits(const Configuration& config) {
  for (const auto& [name, limit] : {std::pair{"CRAN", &config.CRAN.LimitMinorVersion},
                                    std::pair{"Bioconductor", &config.Bioconductor.LimitMinorVersion}}) {
    // Each limit must parse as a manifest version; the first failure names its section.
    if (!version::ParseNewManifestVersion(*limit)) {
      return core::fail(
          "Invalid {0}.LimitMinorVersion setting {1}. {0}.LimitMinorVersion must be a valid version "
          "string.",
          name, *limit);
    }
  }
  return {};
}

core::Status serverAddress(Configuration& config) {
  std::string& address = config.Server.Address;
  // An empty address becomes "/", and one without a trailing slash gains it, with an info record,
  // before parsing.
  if (address.empty()) {
    address = "/";
  } else if (!address.ends_with('/')) {
    address += '/';
    slog::Default().Info("Added trailing slash to the configured server address", "server_address", address);
  }
  auto parsed = locations::NewServerAddress(address);
  if (!parsed) {
    return core::fail(
        core::wrapf(parsed.error(), "Error: Unable to initialize the server address: {}", parsed.error()));
  }
  config.Server.SetServerAddress(*std::move(parsed));
  // Derived only after the address is stored, so an empty Swagger setting falls back to the parsed
  // URL path.
  config.Swagger.BasePath =
      swaggerBasePath(config.Swagger.BasePath, config.Server.ServerAddress().URL().Path());
  return {};
}

void manifestURLWarnings(Configuration& config) {
  for (const auto& [setting, value, fallback] :
       {std::tuple{"CRAN.ManifestURL", &config.CRAN.ManifestURL, DefaultManifestURL("/manifest")},
        std::tuple{"Bioconductor.ManifestURL", &config.Bioconductor.ManifestURL,
                   DefaultManifestURL("/bioc/manifest")},
        std::tuple{"PyPI.ManifestURL", &config.PyPI.ManifestURL, DefaultManifestURL("/pypi/manifest")},
        std::tuple{"OpenVSX.ManifestURL", &config.OpenVSX.ManifestURL, DefaultManifestURL("/openvsx/v1")}}) {
    // Warns whenever a per-source URL differs from its default built by the shared manifest URL
    // helper.
    if (*value != fallback) {
      slog::Default().Warn(
          "This setting has been deprecated and will be removed in a future release, please use the new "
          "Manifest.URL "
          "setting",
          "setting", std::string(setting));
    }
  }
  // Redirects are only ever forced on; when Manifest.AllowRedirect is false, each source keeps its
  // own value.
  if (config.Manifest.AllowRedirect) {
    config.CRAN.AllowRedirect = config.Bioconductor.AllowRedirect = config.PyPI.AllowRedirect =
        config.OpenVSX.AllowRedirect = true;
  }
}

core::Status limits(const Configuration& config) {
  // The retry limit must lie in 1 to 50 and the chunk size in 100 KB to 100 MB, both inclusive.
  if (config.PyPI.DownloadRetryLimit < 1 || config.PyPI.DownloadRetryLimit > kMaxDownloadRetries) {
    return core::fail("Invalid PyPI.DownloadRetryLimit setting {}. Must be between 1 and 50",
                      config.PyPI.DownloadRetryLimit);
  }
  const std::uint64_t chunk = config.Cache.ChunkSize.Bytes();
  if (chunk < kMinChunkSize || chunk > kMaxChunkSize) {
    return core::fail("Invalid Cache.ChunkSize setting {}. Must be between 100KB and 100MB.",
                      config.Cache.ChunkSize.String());
  }
  return {};
}

void registerRefresh(const Configuration& config) {
  // A copy shares the runtime settings with the resolved record, so refreshing
  // the copy refreshes what the running server reads.
  auto resolved = std::make_shared<Configuration>(config);
  registerReloadCallback([resolved](const Configuration& published) {
    resolved->CRAN.updateReloadableConfig(published);
    resolved->Bioconductor.updateReloadableConfig(published);
    resolved->PyPI.updateReloadableConfig(published);
    resolved->Database.updateReloadableConfig(published);
    resolved->Vulnerabilities.updateReloadableConfig(published);
    resolved->Bootstrap.updateReloadableConfig(published);
    resolved->OpenVSX.updateReloadableConfig(published);
    resolved->Distros.updateReloadableConfig(published);
  });
}

}  // namespace

std::vector<std::string> normalizeEnabledVersions(const std::vector<std::string>& values) {
  // The set removes duplicates and orders the pieces as text before they are sorted by version.
  std::set<std::string, std::less<>> pieces;
  for (const std::string& value : values) {
    // Values may be separated by commas, spaces or both; empty pieces from doubled separators are
    // dropped.
    for (std::string_view by_comma : splitAll(value, ',')) {
      for (std::string_view piece : splitAll(by_comma, ' ')) {
        if (const std::string_view trimmed = core::trim_space(piece); !trimmed.empty()) {
          pieces.emplace(trimmed);
        }
      }
    }
  }
  std::vector<std::pair<util::Version, std::string>> keyed;
  for (const std::string& piece : pieces) {
    // A piece that does not parse gets an unset version.
    keyed.emplace_back(util::ParseNewVersion(piece).value_or(util::Version{}), piece);
  }
  // Parsed versions come first, newest first by CompareVersions, and the stable sort keeps
  // unparsed pieces after them in the set's text order. If "3.17" and "3.19" parse and "devel"
  // does not, "3.17, 3.19 devel" gives 3.19, 3.17, devel.
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    if (a.first.Set != b.first.Set) {
      return a.first.Set;  // versions before the rest
    }
    return a.first.Set && util::CompareVersions(a.first, b.first) > 0;
  });
  std::vector<std::string> out;
  for (auto& [version, piece] : keyed) {
    out.push_back(std::move(piece));
  }
  return out;
}

// Falls back to the address path when the setting is empty, strips one trailing "/__api__" and
// makes the path absolute. "/pm/__api__" gives "/pm", "/__api__" gives "/" and "docs" gives
// "/docs".
std::string swaggerBasePath(const std::string& setting, const std::string& address_path) {
  std::string path = setting.empty() ? address_path : setting;
  if (path.size() >= kApiSuffix.size() && path.ends_with(kApiSuffix)) {
    path.resize(path.size() - kApiSuffix.size());
  }
  if (path.empty() || !path.starts_with('/')) {
    path.insert(0, "/");
  }
  return path;
}

core::Status ResolveWithStop(Configuration& config, util::Stopper& stopper, bool check_listeners,
                             std::vector<std::jthread>& debug_tasks) {
  // Debugging tasks start before any check and move into the caller's vector, so they outlive a
  // resolution that fails later.
  for (std::jthread& task : debug::InitRuntime(config.Debug.TaskMonitor, config.Debug.Stacks,
                                               static_cast<int>(config.Debug.Mutex), stopper)) {
    debug_tasks.push_back(std::move(task));
  }
  CORE_TRY(derivedDefaults(config));
  if (!config.Bioconductor.EnabledVersions.empty()) {
    config.Bioconductor.EnabledVersions = normalizeEnabledVersions(config.Bioconductor.EnabledVersions);
  }
  CORE_TRY(pinnedDates(config));
  // Trimmed and lowercased first, so " Postgres " also maps to the "pgx" alias that later steps
  // test for.
  config.Database.Provider = core::to_lower(core::trim_space(config.Database.Provider));
  if (config.Database.Provider == "postgres") {
    config.Database.Provider = "pgx";
  }
  CORE_ASSIGN_OR_RETURN(config.Server.AccessLogFormat,
                        ValidateAccessLogFormat(config.Server.AccessLogFormat));
  // Git builds run sandboxed on Linux; nothing to force here.
  CORE_TRY(config.Priority.Verify());
  CORE_TRY(StorageConfigurations(config).Validate());
  // 1499 fails; the setting is rejected, not clamped.
  if (config.Server.PackageCacheSize < kMinPackageCacheSize) {
    return core::fail("Server.PackageCacheSize must be at least 1500");
  }
  builderDefaults(config);
  CORE_TRY(sectionValidators(config));
  CORE_TRY(resolveDataHierarchy(config));
  // A small buffer is raised to 2048 bytes, not to the 1024 minimum, so 512 becomes 2048.
  if (config.Server.PackageRewriteBufferSize.Bytes() < kMinRewriteBufferSize) {
    config.Server.PackageRewriteBufferSize = ByteSize(kRaisedRewriteBufferSize);
  }
  // Levels 1 through 9 pass; 0 and 10 fail.
  if (config.Server.PackageRewriteCompressionLevel < 1 || config.Server.PackageRewriteCompressionLevel > 9) {
    return core::fail("Server.PackageRewriteCompressionLevel must be between 1 and 9");
  }
  // Passing false skips only the listener checks; every other step still runs.
  if (check_listeners) {
    CORE_TRY(listeners(config));
  }
  deprecationWarnings(config);
  checkDeprecatedLauncherSettings(config);
  if (!config.Debug.Log.empty()) {
    slog::Default().Warn("The `Debug.Log` setting has been deprecated and will be ignored");
  }
  resolveBinariesSettings(config);
  resolvePackageVulnerabilitiesRetention(config);
  CORE_TRY(schedules(config));
  CORE_TRY(landingPage(config.Server.LandingPage));
  CORE_TRY(gitSettings(config.Git));
  // Exactly one minute passes, since only shorter timeouts fail.
  if (config.StorageAudit.CacheTimeout < Minutes(1)) {
    return core::fail("StorageAudit.CacheTimeout must be greater than one minute");
  }
  CORE_TRY(resolveStorageAlerts(config));
  CORE_TRY(builders(config));
  // Runs after the alias above, so both "postgres" and "pgx" get the Postgres checks and defaults.
  if (config.Database.Provider == "pgx") {
    CORE_TRY(postgres(config));
  }
  if (config.Database.Provider == "sqlite" && config.Sqlite.Name.empty()) {
    return core::fail("The SQLite database name must be defined.");
  }
  // The file paths are set for every provider, built from Sqlite.Dir and Sqlite.Name with ".db"
  // and "-metrics.db" appended.
  config.Sqlite.SetDbPaths(util::JoinPath(config.Sqlite.Dir, config.Sqlite.Name + ".db"),
                           util::JoinPath(config.Sqlite.Dir, config.Sqlite.Name + "-metrics.db"));
  logFiles(config);
  logStreams(config);
  CORE_TRY(minorVersionLimits(config));
  CORE_TRY(serverAddress(config));
  configLogger(config).Info("API Token authentication", "status",
                            config.Authentication.APITokenAuth ? "enabled" : "disabled");
  configLogger(config).Info("Authentication default for new repos", "repo_auth_default",
                            config.Authentication.NewReposAuthByDefault ? "enabled" : "disabled");
  CORE_TRY(resolveAuthentication(config));
  manifestURLWarnings(config);
  CORE_TRY(ResolveManifestSettings(config));
  CORE_TRY(limits(config));
  // Runs before registerRefresh takes its copy of the configuration.
  config.Database.buildReloadableSettings();
  // The four sources are resolved in this order against the whole configuration, stopping at the
  // first failure.
  for (FetchConfig* source : std::initializer_list<FetchConfig*>{&config.CRAN, &config.Bioconductor,
                                                                 &config.PyPI, &config.OpenVSX}) {
    CORE_TRY(ResolvePackageCaching(config, *source));
  }
  // Last of the manifest settings: a file: distributions directory is made
  // only once every earlier check has passed.
  CORE_TRY(ResolveDistrosSettings(config));
  warnOnInsecureSessions(config);
  warnOnSameSiteInsecure(config);
  // Registered last, so only a configuration that passed every check gets a refresh callback.
  registerRefresh(config);
  return {};
}

core::Status Resolve(Configuration& config) {
  // The debugging tasks of configurations resolved without a stopper of their
  // own end with the process.
  struct ProcessTasks {
    util::Stopper stopper;
    std::vector<std::jthread> tasks;
    std::mutex mutex;
    ~ProcessTasks() {
      // Stopping comes first so task loops that watch the stopper can end before clearing the
      // vector joins each jthread.
      stopper.Stop();
      tasks.clear();
    }
  };
  static ProcessTasks process;
  // Serialises resolutions, so concurrent callers never append to the shared task list at the same
  // time.
  const std::lock_guard lock(process.mutex);
  return ResolveWithStop(config, process.stopper, true, process.tasks);
}

}  // namespace config
