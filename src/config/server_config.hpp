/*
 * Declares the Server section. It has public fields whose initializers are the built-in defaults,
 * three helpers that derive file paths from directory fields, and two private values set through
 * setters rather than read from keys: the staging directory and the parsed server address.
 * resolveDataHierarchy rewrites DataDir and TempDir in place and is the caller of SetStagingDir,
 * so StagingDir returns an empty string until it has run.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/duration.hpp"
#include "config/setting_types.hpp"
#include "config/size.hpp"
#include "locations/server_address.hpp"

namespace config {

// The Server section.
class ServerConfig {
 public:
  // Must be non-empty. resolveDataHierarchy replaces it with its resolved path and creates it with
  // mode 0701. The -data-dir flag also writes this field.
  std::string DataDir = "/var/lib/halvern-wy";
  std::string DocsDir;
  std::string TempDir;  // the system's temporary directory, set by NewDefaultConfiguration
  Duration CacheTimeout = Seconds(65);
  std::string LauncherDir;
  std::string RVersion;
  std::string PythonVersion;
  // Raw text, also settable with -address. The parsed form is stored separately through
  // SetServerAddress.
  std::string Address;
  std::string ServerName;
  Duration ReadTimeout = Minutes(1);
  std::vector<std::string> CustomHeaders;
  std::string HTTPCacheControl = "max-age=3600";
  bool HideVersion = false;
  std::string LandingPage;
  std::string CustomHomeTitle;
  std::string GATrackingId;
  bool ContentTypeSniffing = false;
  std::string AccessLog = "/var/log/halvern/halvern-wy/halvern-wy.access.log";
  config::AccessLogFormat AccessLogFormat = "combined";
  std::string ServiceLog;
  std::string FrameOptionsUI = "DENY";
  std::string HostName;
  bool EnableShutdown = false;
  bool ChangeLogCatchup = true;
  bool ReadConsistencyCheck = true;
  bool MuteTxNotifications = false;
  bool EnableCuratedBioconductorStrict = false;
  // An empty value is allowed: CheckDomainSocketSettings then logs that the admin service is not
  // configured and still succeeds.
  std::string SockFileDir = "/var/run/halvern-wy";
  std::string PIDFileDir;
  bool UsageDataEnabled = true;
  std::int64_t UsageDataRetention = 365;
  std::string UsageDataSchedule = "0 0 * * *";
  bool DisableRDSCompression = false;
  std::string EncryptionKeyPath;
  bool UseFIPSEncryption = false;
  bool DisplayASH = false;
  bool IsPublicObrel = false;
  std::string RetainFetchedPackages = "auto";
  std::int64_t PackageCacheSize = 16384;
  Duration PackageCacheLife = Minutes(5);
  MemoryCacheSizeSetting MemoryCacheSize{ByteSize(640 * MB)};
  Duration MemoryCacheLife;
  ByteSize BinaryIndexMemorySize{GB};
  ByteSize PluginRepositoryCacheSize{512 * MB};
  ByteSize PluginBundleCacheSize{128 * MB};
  ByteSize InMemoryPackageGraphSize;
  Duration MacroSweepAge = Minutes(1);
  Duration EvictionSweepRunLimit = Minutes(30);
  std::int64_t EvictionSweepRemoveLimit = 10000;
  Duration EvictionSweepMinAge = Minutes(5);
  bool EvictionEnabled = true;
  std::string EvictedStorageClasses = "binaries,bioconductor,cache,cran,pypi,vsx";
  Duration EvictionInterval = Hours(1);
  std::string EvictionSweepSchedule = "0 0 * * *";
  std::string PackagesEvictionSchedule = "30 0 * * *";
  ByteSize ChunkLimit{10 * MB};
  ByteSize ChunkSize{MB};
  std::int64_t PackageRewriteCompressionLevel = 6;
  ByteSize PackageRewriteBufferSize{32 * KB};
  // warnOnSameSiteInsecure reads the value member and compares it with the exact text "None".
  SameSiteOptions SameSite{"Lax"};
  Duration PKCEJanitorInterval = Minutes(30);
  Duration PackageRequestApplySweepInterval = Seconds(30);
  std::string PackageRequestPyPIIndexURL;
  std::string PackageRequestUvPath;
  std::string PackageRequestUvCacheDir;
  Duration PackageRequestUvCachePruneInterval;
  ByteSize PackageRequestNameCacheSize{32 * MB};
  std::uint32_t PackageRequestMaxClosurePackages = 1000;
  std::vector<std::string> PackageRequestReviewerEmail;
  std::uint64_t PackageRequestPyPIResolveConcurrency = 0;
  bool LegacyCalendarTransactionURL = false;
  std::string DocsRedirect;
  bool ProductCheck = true;
  Duration ProductCheckFrequency = Hours(24);

  // DataDir joined with "halvern-wy-mode".
  std::string ServiceModePath() const;
  // SockFileDir cleaned, then "/halvern-wy.sock".
  std::string GetSockFilePath() const;
  // PIDFileDir cleaned, then "/halvern-wy.pid".
  std::string GetPIDFilePath() const;
  // The private staging directory, set at resolution.
  const std::string& StagingDir() const { return stagingDir_; }
  // Takes the string by value and moves it in. resolveDataHierarchy passes DataDir joined with
  // packages/staging.
  void SetStagingDir(std::string dir) { stagingDir_ = std::move(dir); }
  // How often uncommitted macro transactions are swept: always 30 seconds.
  Duration MacroSweepInterval() const { return Seconds(30); }

  void SetServerAddress(locations::ServerAddress address) { serverAddress_ = std::move(address); }
  // Returns by value, so each call copies the stored address.
  locations::ServerAddress ServerAddress() const { return serverAddress_; }

 private:
  std::string stagingDir_;
  locations::ServerAddress serverAddress_;
};

}  // namespace config
