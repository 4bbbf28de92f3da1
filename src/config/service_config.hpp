#pragma once

#include <cstdint>
#include <string>

#include "config/duration.hpp"
#include "config/setting_types.hpp"
#include "config/size.hpp"

// The sections of the server's listeners and services.
namespace config {

// The Graph section.
struct GraphConfig {
  std::int64_t ConcurrentReads = 0;
  Duration EvictionInterval;
};

// The Repos section: repositories created at start-up when missing.
struct RepoConfig {
  std::string CRAN;
  std::string PyPI;
  std::string Bioconductor;
  std::string OpenVSX;
};

// The Binaries section.
struct BinariesConfig {
  std::string Distributions = "all";
};

// The Cluster section.
struct ClusterConfig {
  Duration FollowerTimeout = Seconds(10);
  Duration Ping = Seconds(1);
  Duration Sweep = Seconds(5);
  Duration MaxPingAge = Seconds(8);
  Duration StepDownTimeout = Seconds(30);
  Duration HealthCheckTimeout = Minutes(1);
};

// The Migration section.
struct MigrationConfig {
  bool EnableMixedClassMigration = false;
  bool SkipPythonLicenseCapture = false;
};

// The Cache section.
struct CacheConfig {
  ByteSize ChunkSize{MB};
};

// The API section.
struct ApiConfig {
  std::int64_t MaxApiResults = 1000;
  std::int64_t DefaultApiResultsLimit = 100;
};

// The HTTP section.
struct HttpConfig {
  std::string Listen = ":4242";
  bool NoWarning = false;
  bool ForceSecure = false;
};

// The HTTPS section. TLS 1.0 and 1.1 are deprecated (RFC 8996): the minimum
// defaults to 1.2, and an explicit 1.1 is still honoured.
struct HttpsConfig {
  std::string Listen;
  std::string Key;
  std::string Certificate;
  bool Permanent = false;
  TLSVersion MinimumTLS{"1.2"};
  TLSVersion MaximumTLS{"1.3"};
};

// The HttpRedirect section.
struct HttpRedirectConfig {
  std::string Listen;
  std::string Target;
};

// The UsageData section.
struct UsageDataConfig {
  std::int64_t FlushInterval = 30;
};

// The Metrics section.
struct MetricsConfig {
  bool Enabled = true;
  std::string Listen = ":2112";
  Duration ReadTimeout = Minutes(1);
  Duration WriteTimeout = Minutes(5);
};

// The AI section.
struct AIConfig {
  bool MCPEnabled = false;
  ByteSize PluginMaxBundleSize{30 * MB};
  ByteSize PluginMaxBundleSizeUncompressed{300 * MB};
};

// The Tracing section.
struct TracingConfig {
  bool Enabled = false;
  bool LogSpans = false;
  std::string Type;
  double Param = 0;
};

// The Swagger section: the API guide.
struct SwaggerConfig {
  bool Enabled = true;
  std::string Host;
  std::string BasePath;
  bool HTTP = false;
  bool HTTPS = false;
  std::string Description = "Kavel Wendry API Documentation";
  std::string Version;  // this build's version, set by NewDefaultConfiguration
};

}  // namespace config
