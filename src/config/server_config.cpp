/*
 * Derives three file paths from the Server section's directory fields and builds the descriptor
 * table that maps each ServerConfig field to a configuration key, with help text and optional flag
 * bits. The table is a function-local static, so serverConfigDesc builds it on its first call and
 * returns that same object on every later call. The path helpers read the fields at the moment
 * they are called. They therefore give resolved directories only after resolution has rewritten
 * those fields, as resolveDataHierarchy does for DataDir.
 */
#include "config/server_config.hpp"

#include <filesystem>

#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"
#include "util/paths.hpp"

namespace config {

// Joins with std::filesystem::path, which adds a separator only when DataDir lacks a trailing one.
// A DataDir of "/data" and one of "/data/" both give "/data/" followed by the mode file name. An
// empty DataDir yields the bare file name, a relative path; resolveDataHierarchy rejects an empty
// DataDir.
std::string ServerConfig::ServiceModePath() const {
  return (std::filesystem::path(DataDir) / "halvern-wy-mode").string();
}

// Unlike ServiceModePath, this concatenates text: the result is whatever util::CleanPath makes of
// SockFileDir, then a slash and the socket file name. CheckDomainSocketSettings tests only that
// the directory exists, never this joined path. The -sock-file-dir flag writes SockFileDir.
std::string ServerConfig::GetSockFilePath() const { return util::CleanPath(SockFileDir) + "/halvern-wy.sock"; }

// Built the same way as the socket path, but from PIDFileDir, which has no default in the header
// and is marked internal in the table below.
std::string ServerConfig::GetPIDFilePath() const { return util::CleanPath(PIDFileDir) + "/halvern-wy.pid"; }

// Returns a reference to one static descriptor shared by all callers. Under the C++ rules for
// function-local statics, the initializer runs exactly once even when threads make the first call
// at the same time. The object lives until program exit, so the returned reference stays valid.
const gcfgenv::StructDesc& serverConfigDesc() {
  using Section = ServerConfig;
  // Section names the struct that these entries describe. Each CONFIG_KEY takes a ServerConfig
  // member, its help text and, optionally, flag bits joined with |, such as kInternal, kHup,
  // kConfigApi or kExperimental. Some rules stated in the help texts are enforced elsewhere: a
  // TempDir inside DataDir makes resolveDataHierarchy fail, and SameSite "None" triggers a warning
  // in warnOnSameSiteInsecure. Two entries chain .Ini with a name: the singular CustomHeader for
  // CustomHeaders, and the field's own name for PackageRequestReviewerEmail.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "ServerConfig",
      {
          CONFIG_KEY(DataDir, "directory of the server's variable data"),
          CONFIG_KEY(DocsDir, "deprecated documentation directory", kInternal),
          CONFIG_KEY(TempDir, "temporary files of R, Python and runtime processes; may not lie inside DataDir"),
          CONFIG_KEY(CacheTimeout,
                     "how long to wait for a file to appear in the cache directory after the database reports it"),
          CONFIG_KEY(LauncherDir, "job launcher configuration and log directory", kInternal),
          CONFIG_KEY(RVersion, "path of an R installation root; empty: detected"),
          CONFIG_KEY(PythonVersion, "path of a Python executable; empty: detected"),
          CONFIG_KEY(Address, "public URL of the server as users see it (scheme, host, port, optional path)",
                     kConfigApi),
          CONFIG_KEY(ServerName, "value of the \"Server\" response header"),
          CONFIG_KEY(ReadTimeout, "read (and idle) timeout of the web server"),
          CONFIG_KEY(CustomHeaders,
                     "extra response headers, each written \"key: value\" and split at the first colon, both sides "
                     "trimmed; always added, never replacing")
              .Ini("CustomHeader"),
          CONFIG_KEY(HTTPCacheControl, "Cache-Control value for package downloads"),
          CONFIG_KEY(HideVersion, "blank version in the version interface and the UI", kHup | kConfigApi),
          CONFIG_KEY(LandingPage, "custom home-page template", kInternal | kConfigApi),
          CONFIG_KEY(CustomHomeTitle, "custom home-page title"),
          CONFIG_KEY(GATrackingId, "web-analytics tracking identifier", kInternal | kConfigApi),
          CONFIG_KEY(ContentTypeSniffing,
                     "false: send the header X-Content-Type-Options with the value \"nosniff\"; true: omit it"),
          CONFIG_KEY(AccessLog, "access log file; empty disables"),
          CONFIG_KEY(AccessLogFormat, "\"combined\" or \"common\" (Apache formats)"),
          CONFIG_KEY(ServiceLog, "package service log file; empty disables"),
          CONFIG_KEY(FrameOptionsUI, "X-Frame-Options value of the UI; empty: no header"),
          CONFIG_KEY(HostName, "host name of this node", kInternal),
          CONFIG_KEY(EnableShutdown, "serve an endpoint that ends the server at once", kInternal),
          CONFIG_KEY(ChangeLogCatchup, "run the loop that applies change-log rows to this node's caches", kInternal),
          CONFIG_KEY(ReadConsistencyCheck, "reads wait until this node's caches caught up with the change log",
                     kInternal),
          CONFIG_KEY(MuteTxNotifications, "ignore change-log notifications (tests)", kInternal),
          CONFIG_KEY(EnableCuratedBioconductorStrict, "permit strict mode for curated Bioconductor sources",
                     kInternal),
          CONFIG_KEY(SockFileDir, "directory of the admin socket file"),
          CONFIG_KEY(PIDFileDir, "directory of the PID file", kInternal),
          CONFIG_KEY(UsageDataEnabled, "track package downloads", kConfigApi),
          CONFIG_KEY(UsageDataRetention, "days of usage data kept; 0 keeps forever"),
          CONFIG_KEY(UsageDataSchedule, "crontab schedule of usage-data aggregation", kHup),
          CONFIG_KEY(DisableRDSCompression, "serve archive and package RDS files uncompressed", kInternal),
          CONFIG_KEY(EncryptionKeyPath, "deprecated path of a legacy settings-key file"),
          CONFIG_KEY(UseFIPSEncryption, "encrypt settings with AES-256-GCM instead of XSalsa20-Poly1305"),
          CONFIG_KEY(DisplayASH, "show the package ASH in the UI", kInternal),
          CONFIG_KEY(IsPublicObrel,
                     "this server is the maker's public hosted repository service (tailors the UI)",
                     kInternal | kHup),
          CONFIG_KEY(RetainFetchedPackages, "keep fetched packages in persistent storage: \"auto\", \"yes\" or \"no\""),
          CONFIG_KEY(PackageCacheSize, "package requests cached in memory; must be at least 1500"),
          CONFIG_KEY(PackageCacheLife, "how long cached package information is served"),
          CONFIG_KEY(MemoryCacheSize,
                     "total of the in-memory caches; lower values are raised to the default with a warning; "
                     "0 disables"),
          CONFIG_KEY(MemoryCacheLife, "lifetime of in-memory assets; 0 unbounded"),
          CONFIG_KEY(BinaryIndexMemorySize, "memory for binary package index data; 0 unlimited"),
          CONFIG_KEY(PluginRepositoryCacheSize,
                     "memory for synthesized agent plugin repositories; 0 keeps only the last one", kInternal),
          CONFIG_KEY(PluginBundleCacheSize,
                     "memory for decompressed agent plugin bundles; 0 keeps only the last one", kInternal),
          CONFIG_KEY(InMemoryPackageGraphSize,
                     "deprecated package-graph cache size (ignored; a deprecation warning is logged when set)",
                     kInternal),
          CONFIG_KEY(MacroSweepAge, "age after which uncommitted macro transactions are swept", kInternal),
          CONFIG_KEY(EvictionSweepRunLimit, "longest run of one eviction sweep", kInternal),
          CONFIG_KEY(EvictionSweepRemoveLimit, "most orphaned items removed by one sweep", kInternal),
          CONFIG_KEY(EvictionSweepMinAge, "least age of an orphan before a sweep removes it", kInternal),
          CONFIG_KEY(EvictionEnabled, "false disables eviction of every storage class"),
          CONFIG_KEY(EvictedStorageClasses, "comma list of storage classes with eviction"),
          CONFIG_KEY(EvictionInterval, "interval of evicting stale items"),
          CONFIG_KEY(EvictionSweepSchedule, "crontab schedule of the unrecorded-item sweep; empty disables"),
          CONFIG_KEY(PackagesEvictionSchedule, "crontab schedule of the orphaned-package eviction; empty disables"),
          CONFIG_KEY(ChunkLimit, "downloads above this size are stored in chunks"),
          CONFIG_KEY(ChunkSize, "chunk size of chunked downloads"),
          CONFIG_KEY(PackageRewriteCompressionLevel, "gzip level 1 to 9 when rewriting local packages"),
          CONFIG_KEY(PackageRewriteBufferSize, "write buffer when rewriting local packages"),
          CONFIG_KEY(SameSite, "SameSite attribute of cookies; empty omits it"),
          CONFIG_KEY(PKCEJanitorInterval, "interval of removing expired PKCE challenges", kInternal),
          CONFIG_KEY(PackageRequestApplySweepInterval,
                     "interval of re-queuing approved package requests never applied; 0 disables", kInternal),
          CONFIG_KEY(PackageRequestPyPIIndexURL, "deprecated, ignored", kInternal),
          CONFIG_KEY(PackageRequestUvPath, "deprecated, ignored", kInternal),
          CONFIG_KEY(PackageRequestUvCacheDir, "deprecated, ignored", kInternal),
          CONFIG_KEY(PackageRequestUvCachePruneInterval, "deprecated, ignored", kInternal),
          CONFIG_KEY(PackageRequestNameCacheSize,
                     "memory for the R package name lists of package-request search", kInternal),
          CONFIG_KEY(PackageRequestMaxClosurePackages,
                     "largest dependency closure a package request resolves; 0 uses the default", kInternal),
          CONFIG_KEY(PackageRequestReviewerEmail, "addresses told of new package requests (at most 50 used)",
                     kHup | kExperimental)
              .Ini("PackageRequestReviewerEmail"),
          CONFIG_KEY(PackageRequestPyPIResolveConcurrency, "deprecated, limits nothing", kInternal),
          CONFIG_KEY(LegacyCalendarTransactionURL,
                     "old numeric identifiers in calendar URLs of single-source repositories"),
          CONFIG_KEY(DocsRedirect,
                     "redirect target of the documentation path; empty serves the packaged documentation", kInternal),
          CONFIG_KEY(ProductCheck, "enable the product check, which queries a server of the maker", kConfigApi),
          CONFIG_KEY(ProductCheckFrequency, "interval of the product check"),
      });
  return desc;
}

}  // namespace config
