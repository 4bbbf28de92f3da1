/*
 * Builds the description of each server configuration section: the section's name and, for each
 * member, a help text and flags such as kInternal or kConfigApi. Each function returns a reference
 * to a function-local static, so the description is built on the first call and shared by every
 * later caller. The keys are listed against the structs of service_config.hpp through the local
 * Section alias that each function declares.
 */
#include "config/service_config.hpp"

#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"

namespace config {

// The Section alias is otherwise used only by Struct<Section>, so the CONFIG_KEY entries, which
// name bare members, depend on it too. A block copied to a new section needs this alias changed
// along with the struct name.
const gcfgenv::StructDesc& graphConfigDesc() {
  using Section = GraphConfig;
  // C++ initialises a function-local static once, and does so safely when threads race, so
  // concurrent first callers still share one description.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "GraphConfig", {
                         CONFIG_KEY(ConcurrentReads, "bound on concurrent package-graph loads"),
                         CONFIG_KEY(EvictionInterval, "deprecated, a warning is logged when above zero", kInternal),
                     });
  return desc;
}

const gcfgenv::StructDesc& repoConfigDesc() {
  using Section = RepoConfig;
  // All four keys carry kConfigApi. Their struct defaults are empty strings, so with nothing set
  // no repository name is given.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "RepoConfig",
      {
          CONFIG_KEY(CRAN, "name of an R repository subscribed to CRAN created at start-up when missing",
                     kConfigApi),
          CONFIG_KEY(PyPI, "name of a Python repository subscribed to PyPI created at start-up when missing",
                     kConfigApi),
          CONFIG_KEY(Bioconductor, "name of a Bioconductor repository created at start-up when missing", kConfigApi),
          CONFIG_KEY(OpenVSX, "name of an extension repository subscribed to OpenVSX created at start-up when missing",
                     kConfigApi),
      });
  return desc;
}

const gcfgenv::StructDesc& binariesConfigDesc() {
  using Section = BinariesConfig;
  // The struct default is "all". The comma list stays one string here, and splitting it is left to
  // whoever reads Distributions.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "BinariesConfig",
      {
          CONFIG_KEY(Distributions, "\"all\" or a comma list of distribution names with binary support", kConfigApi),
      });
  return desc;
}

const gcfgenv::StructDesc& clusterConfigDesc() {
  using Section = ClusterConfig;
  // Every key here is kInternal. With the struct defaults of Ping 1 s, MaxPingAge 8 s and
  // FollowerTimeout 10 s, a node can miss 8 pings before it is marked unresponsive. A follower
  // waits 10 ping intervals before it asks for a new leader.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "ClusterConfig",
      {
          CONFIG_KEY(FollowerTimeout, "no leader ping for this long requests a new leader", kInternal),
          CONFIG_KEY(Ping, "leader ping interval", kInternal),
          CONFIG_KEY(Sweep, "interval of removing unresponsive nodes", kInternal),
          CONFIG_KEY(MaxPingAge, "no ping response for this long marks a node unresponsive", kInternal),
          CONFIG_KEY(StepDownTimeout, "continuous integrity failure after which the leader steps down; 0 disables",
                     kInternal),
          CONFIG_KEY(HealthCheckTimeout,
                     "continuous integrity failure after which the cluster health endpoint reports the leader "
                     "unhealthy; 0 disables",
                     kInternal),
      });
  return desc;
}

const gcfgenv::StructDesc& migrationConfigDesc() {
  using Section = MigrationConfig;
  // Both keys default to false in the struct, so mixed-class migration is off and the licence
  // capture runs unless they are set.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "MigrationConfig",
      {
          CONFIG_KEY(EnableMixedClassMigration, "migrate CRAN packages to another storage class"),
          CONFIG_KEY(SkipPythonLicenseCapture,
                     "skip the one-time capture of licence and release-date data of uploaded Python packages"),
      });
  return desc;
}

const gcfgenv::StructDesc& cacheConfigDesc() {
  using Section = CacheConfig;
  // ChunkSize is a ByteSize that defaults to one MB.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "CacheConfig", {CONFIG_KEY(ChunkSize, "chunk size of large files stored in chunks", kInternal)});
  return desc;
}

const gcfgenv::StructDesc& apiConfigDesc() {
  using Section = ApiConfig;
  // With the struct defaults, a call without a limit gets 100 results and no call gets more than
  // 1000. The help texts give 0 as unlimited in either key.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "ApiConfig", {
                       CONFIG_KEY(MaxApiResults, "most results of a paged API call; 0 unlimited"),
                       CONFIG_KEY(DefaultApiResultsLimit, "results when the call gives no limit; 0 unlimited"),
                   });
  return desc;
}

const gcfgenv::StructDesc& httpConfigDesc() {
  using Section = HttpConfig;
  // Listen defaults to ":4242", so a plain HTTP address exists even when the section is absent.
  // Both booleans default to false.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "HttpConfig", {
                        CONFIG_KEY(Listen, "address of the plain HTTP listener"),
                        CONFIG_KEY(NoWarning, "no warning about insecure HTTP"),
                        CONFIG_KEY(ForceSecure, "mark cookies secure behind a secure proxy"),
                    });
  return desc;
}

const gcfgenv::StructDesc& httpsConfigDesc() {
  using Section = HttpsConfig;
  // Listen, Key and Certificate default to empty. MinimumTLS and MaximumTLS default to 1.2 and
  // 1.3, and both are TLSVersion values matched ignoring case.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "HttpsConfig",
      {
          CONFIG_KEY(Listen, "address of the HTTPS listener"),
          CONFIG_KEY(Key, "private key file; required with Certificate"),
          CONFIG_KEY(Certificate, "certificate chain file"),
          CONFIG_KEY(Permanent, "secure cookies and a Strict-Transport-Security header of 30 days"),
          CONFIG_KEY(MinimumTLS, "lowest TLS version accepted"),
          CONFIG_KEY(MaximumTLS, "highest TLS version accepted", kInternal),
      });
  return desc;
}

const gcfgenv::StructDesc& httpRedirectConfigDesc() {
  using Section = HttpRedirectConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "HttpRedirectConfig", {
                                CONFIG_KEY(Listen, "an HTTP listener that redirects"),
                                CONFIG_KEY(Target, "redirect target; empty: Server.Address"),
                            });
  return desc;
}

const gcfgenv::StructDesc& usageDataConfigDesc() {
  using Section = UsageDataConfig;
  // FlushInterval is a plain integer count of seconds with a default of 30, not a Duration like
  // the timing keys of Cluster and Metrics.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "UsageDataConfig", {CONFIG_KEY(FlushInterval, "seconds between storing collected usage data", kInternal)});
  return desc;
}

const gcfgenv::StructDesc& metricsConfigDesc() {
  using Section = MetricsConfig;
  // Enabled defaults to true, Listen to ":2112", ReadTimeout to one minute and WriteTimeout to
  // five minutes.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "MetricsConfig", {
                           CONFIG_KEY(Enabled, "start the metrics service", kConfigApi),
                           CONFIG_KEY(Listen, "address of the metrics listener"),
                           CONFIG_KEY(ReadTimeout, "read timeout, also the idle timeout"),
                           CONFIG_KEY(WriteTimeout, "write timeout"),
                       });
  return desc;
}

const gcfgenv::StructDesc& aiConfigDesc() {
  using Section = AIConfig;
  // The struct defaults are 30 MB for the archive and 300 MB extracted, a ten-to-one ratio between
  // the two limits.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "AIConfig",
      {
          CONFIG_KEY(MCPEnabled, "start the MCP service", kConfigApi),
          CONFIG_KEY(PluginMaxBundleSize,
                     "largest plugin bundle archive uploaded to a local agent source; 0 uses the default"),
          CONFIG_KEY(PluginMaxBundleSizeUncompressed,
                     "largest total extracted size of a plugin bundle; 0 uses the default"),
      });
  return desc;
}

const gcfgenv::StructDesc& tracingConfigDesc() {
  using Section = TracingConfig;
  // Enabled joins two flags with a bitwise OR. The With tags give documented defaults of true,
  // probabilistic and 0.1, which differ from the struct's own initialisers: false, empty text and
  // 0.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "TracingConfig",
      {
          CONFIG_KEY(Enabled, "start the tracing service", kInternal | kConfigApi),
          CONFIG_KEY(LogSpans, "also log every submitted span", kInternal).With(kDocumentedDefaultTag, "true"),
          CONFIG_KEY(Type, "sampler type \"const\", \"probabilistic\", \"rateLimiting\" or \"remote\"", kInternal)
              .With(kDocumentedDefaultTag, "probabilistic"),
          CONFIG_KEY(Param, "sampler parameter", kInternal).With(kDocumentedDefaultTag, "0.1"),
      });
  return desc;
}

const gcfgenv::StructDesc& swaggerConfigDesc() {
  using Section = SwaggerConfig;
  // Enabled defaults to true. Description and Version are kInternal, and Description has a fixed
  // default text in the struct.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "SwaggerConfig",
      {
          CONFIG_KEY(Enabled, "serve the API guide"),
          CONFIG_KEY(Host, "host shown in the API guide; empty: the host of Server.Address"),
          CONFIG_KEY(BasePath, "base path shown in the API guide; must begin with a slash; empty: the path of "
                               "Server.Address"),
          CONFIG_KEY(HTTP, "show the http scheme"),
          CONFIG_KEY(HTTPS, "show the https scheme"),
          CONFIG_KEY(Description, "description of the API guide", kInternal),
          CONFIG_KEY(Version, "version shown in the API guide", kInternal),
      });
  return desc;
}

}  // namespace config
