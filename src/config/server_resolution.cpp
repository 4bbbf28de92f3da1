/*
 * Checks and normalizes server-level settings during configuration resolution. The listener and
 * socket checks only read the configuration and return a Status. resolveDataHierarchy resolves
 * paths, creates the on-disk directory tree with fixed modes and fills derived fields. The
 * remaining functions replace deprecated settings with their successors, or only log warnings
 * through slog::Default(). Sqlite.Dir, empty builder output directories and Server.StagingDir hold
 * their derived values only after resolveDataHierarchy has run.
 */
#include "config/server_resolution.hpp"

#include <filesystem>
#include <system_error>

#include "config/configuration.hpp"
#include "internal/directories.hpp"
#include "internal/mail_checks.hpp"
#include "internal/server_resolution.hpp"
#include "slog/logger.hpp"
#include "util/paths.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

// The owner has full access and others may only traverse, so paths below the data directory stay
// reachable although others cannot list it.
constexpr fs::perms kDataDirMode = fs::perms::owner_all | fs::perms::others_exec;  // 0701
constexpr fs::perms kPrivateMode = fs::perms::owner_all;                           // 0700
constexpr Duration kLongestLifetime = Hours(72);
constexpr Duration kLongestInactivity = Hours(24);

// A path setting resolved, or derived below the data directory when empty.
std::string resolvedOrDerived(const std::string& setting, const std::string& data_dir,
                              std::string_view below) {
  // An empty setting means derived: with DataDir "/data", an empty Sqlite.Dir becomes "/data/db".
  // A set value goes through resolveFile with false, as DataDir does, and only the resolved path
  // is kept.
  if (setting.empty()) {
    return util::JoinPath(data_dir, below);
  }
  return resolveFile(setting, false).path;
}

}  // namespace

core::Status CheckDomainSocketSettings(const Configuration& config) {
  const std::string& dir = config.Server.SockFileDir;
  if (dir.empty()) {
    slog::Default().Info(
        "Admin service not configured. Ensure the Server.SockFileDir configuration is not empty");
    return {};
  }
  std::error_code ec;
  // Only the error code matters, and only a missing entry fails. Any other stat error passes, and
  // so does a regular file at that path.
  static_cast<void>(fs::status(dir, ec));
  if (ec == std::errc::no_such_file_or_directory) {
    return core::fail("Error: Could not create sock file. Directory {} does not exist.: stat {}: {}", dir,
                      dir, ec.message());
  }
  return {};
}

core::Status CheckHttpsSettings(const Configuration& config) {
  const HttpsConfig& https = config.HTTPS;
  // The checks run in order and the first failure is returned. The plain-HTTP warning is reached
  // only when none of them fails.
  if (config.HTTP.Listen.empty() && https.Listen.empty()) {
    return core::fail(
        "Error: Neither HTTP.Listen nor HTTPS.Listen are configured; at least one listening address is "
        "required");
  }
  if (!https.Listen.empty() && (https.Certificate.empty() || https.Key.empty())) {
    return core::fail(
        "Error: Unable to start HTTPS: both HTTPS.Certificate and HTTPS.Key must be configured");
  }
  if (https.Listen.empty() && https.Permanent) {
    return core::fail("Error: HTTPS is set to be permanently enabled but is currently disabled.");
  }
  if (https.Listen.empty() && !config.HTTP.NoWarning) {
    slog::Default().Warn("SSL is not configured. Using Wendry over insecure HTTP is not recommended.");
  }
  return {};
}

core::Status CheckHttpListenerSettings(const Configuration& config) {
  // Two empty values compare equal, so this also fails when neither listener is set.
  if (config.HTTP.Listen == config.HTTPS.Listen) {
    return core::fail("HTTP.Listen and HTTPS.Listen using same value");
  }
  return {};
}

core::Status resolveDataHierarchy(Configuration& config) {
  ServerConfig& server = config.Server;
  if (server.DataDir.empty()) {
    return core::fail("The data directory must be defined.");
  }
  server.DataDir = resolveFile(server.DataDir, false).path;
  CORE_TRY(createDataDirectory(config, "data", server.DataDir, kDataDirMode));
  // Applied after creation, so an existing directory with a narrower mode such as 0700 is widened
  // to 0701.
  CORE_TRY(ensureDirectoryPermissions(config, server.DataDir, kDataDirMode));

  // TempDir is resolved with true, and a missing report fails resolution with resolveFile's own
  // message.
  ResolvedFile temp_dir = resolveFile(server.TempDir, true);
  if (temp_dir.missing) {
    return core::fail(*std::move(temp_dir.missing));
  }
  server.TempDir = std::move(temp_dir.path);
  // PathContains can fail by itself, for example on an empty TempDir, which gives the first error.
  // Containment, including an equal path, gives the second error.
  auto contained = util::PathContains(server.DataDir, server.TempDir);
  if (!contained) {
    return core::fail("Error determining whether Server.DataDir contains the path to Server.TempDir: {}",
                      contained.error());
  }
  if (*contained) {
    return core::fail(
        "Server.DataDir ({}) must not contain Server.TempDir ({}). Please choose another location for "
        "Server.TempDir",
        server.DataDir, server.TempDir);
  }
  for (auto& [name, builder] : config.Builder) {
    if (builder.DefaultOutputDir.empty()) {
      builder.DefaultOutputDir = server.TempDir;
    }
  }

  // Only the sqlite provider gets a database directory; other providers leave Sqlite.Dir
  // untouched.
  if (config.Database.Provider == "sqlite") {
    config.Sqlite.Dir = resolvedOrDerived(config.Sqlite.Dir, server.DataDir, "db");
    CORE_TRY(createDataDirectory(config, "database", config.Sqlite.Dir, kPrivateMode));
  }
  // Storage locations are used as given, without resolving, and are created private.
  for (const auto& [storage_class, storage] : config.FileStorage) {
    CORE_TRY(createDataDirectory(config, storage_class, storage.Location, kPrivateMode));
  }
  CORE_TRY(config.Git.SetBuilderDir(config, resolvedOrDerived(config.Git.BuilderDir, server.DataDir, "git")));

  server.SetStagingDir(util::JoinPath(util::JoinPath(server.DataDir, "packages"), "staging"));
  CORE_TRY(createDataDirectory(config, "staging", server.StagingDir(), kPrivateMode));

  // Checked last, so a failure here leaves every directory above already created.
  if (config.UsageData.FlushInterval <= 0) {
    return core::fail("`UsageData.FlushInterval` must be at least 1");
  }
  return {};
}

void checkDeprecatedLauncherSettings(const Configuration& config) {
  // The section's built-in values (a whole default record would empty the
  // reload callbacks).
  const LauncherConfig defaults{};
  const LauncherConfig& set = config.Launcher;
  const auto compared = [](const LauncherConfig& l) {
    return std::tie(l.Disabled, l.Address, l.Port, l.ServerUser, l.AdminGroup, l.DebugLogging, l.DisableSSL,
                    l.Key, l.Certificate, l.CACert, l.CustomBin, l.RequestTimeoutSeconds,
                    l.TransportTimeoutMinutes, l.HeartbeatIntervalSeconds);
  };
  // Only the tied fields are compared. Any one of them differing from its built-in value, such as
  // Port, logs the warning once.
  if (compared(set) != compared(defaults)) {
    slog::Default().Warn(
        "The `[Launcher]` configuration section has been deprecated. Please remove the `[Launcher]` section "
        "from your "
        "Wendry configuration file.");
  }
}

void resolveBinariesSettings(Configuration& config) {
  if (config.CRAN.Binaries.empty()) {
    return;
  }
  slog::Default().Warn(
      "The `CRAN.Binaries` setting has been deprecated. Please use the `Binaries.Distributions` "
      "value instead.");
  // The old value is copied only while Distributions still reads "all". Later calls still warn but
  // keep the first copy.
  if (config.Binaries.Distributions == "all") {
    config.Binaries.Distributions = config.CRAN.Binaries;
  }
}

void resolvePackageVulnerabilitiesRetention(Configuration& config) {
  PackageVulnerabilitiesConfig& section = config.PackageVulnerabilities;
  // Any non-zero EmailHistoryRetention counts as set. The effective values are computed before
  // logging and written to both retention fields, whether or not the old setting is the one in
  // effect.
  const bool deprecated_set = section.EmailHistoryRetention.Value().count() != 0;
  const EffectiveRetention effective = effectiveRetention(section);
  if (deprecated_set && section.HistoryRetention == kDefaultHistoryRetention) {
    slog::Default().Warn(
        "The `PackageVulnerabilities.EmailHistoryRetention` setting has been deprecated. Its value is in "
        "effect "
        "because `PackageVulnerabilities.HistoryRetention` is at its default. Replace it with "
        "`PackageVulnerabilities.HistoryRetention`.",
        "EmailHistoryRetention", formatRetention(section.EmailHistoryRetention), "HistoryRetention",
        formatRetention(section.HistoryRetention));
  } else if (deprecated_set) {
    slog::Default().Warn(
        "The `PackageVulnerabilities.EmailHistoryRetention` setting has been deprecated and is ignored: "
        "`PackageVulnerabilities.HistoryRetention` is in effect. Remove `EmailHistoryRetention`.",
        "HistoryRetention", formatRetention(section.HistoryRetention));
  }
  section.HistoryRetention = effective.history;
  section.RemovedServerRetention = effective.removedServer;
}

void warnOnInsecureSessions(const Configuration& config) {
  const AuthConfig& auth = config.Authentication;
  if (auth.Lifetime > kLongestLifetime) {
    slog::Default().Warn(
        "The period currently allowed by Authentication.Lifetime is considered too long. For increased "
        "security, you "
        "should reduce this to 72 hours or less.",
        "lifetime_setting", auth.Lifetime.String());
  }
  // A third of Lifetime, capped at 24 hours. Lifetime 30h gives 10h, so an Inactivity of 24h
  // warns; Lifetime 100h gives 33h20m, which is capped to 24h.
  const Duration recommended = std::min(Duration(auth.Lifetime.Value() / 3), kLongestInactivity);
  // A zero Inactivity counts as unset and gets its own warning instead of the comparison.
  if (auth.Inactivity.Value().count() == 0) {
    slog::Default().Warn(
        "Authentication.Inactivity is not configured.  For increased security, use the recommended maximum "
        "value or "
        "less.",
        "recommended_max", recommended.String());
  } else if (auth.Inactivity > recommended) {
    slog::Default().Warn(
        "The period currently allowed by Authentication.Inactivity is considered too long. For increased "
        "security, "
        "use the recommended maximum value or less.",
        "inactivity_setting", auth.Inactivity.String(), "recommended_max", recommended.String());
  }
}

void warnOnSameSiteInsecure(const Configuration& config) {
  // Either HTTP.ForceSecure or HTTPS.Permanent silences the warning, and only the exact text
  // "None" triggers it.
  if (config.Server.SameSite.value == "None" && !config.HTTP.ForceSecure && !config.HTTPS.Permanent) {
    slog::Default().Warn(
        "Server.SameSite option is set to 'None' but neither HTTP.ForceSecure nor HTTPS.Permanent are "
        "enabled. "
        "Browsers may mark Kavel Wendry cookies as invalid.");
  }
}

}  // namespace config
