/*
 * Builds the built-in default record, derives per-class storage settings and lazily built
 * service-principal credentials from a record, and declares how every file section and subsection
 * maps onto a Configuration field. NewDefaultConfiguration resets the process-wide reload
 * callbacks and reads the environment at the moment it is called. The credential cache sits behind
 * a shared pointer, so copies of a record reuse one mutex and one set of credentials. The record
 * descriptor ties each section name to a member pointer and to that section's field descriptor.
 */
#include "config/configuration.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "buildinfo/buildinfo.hpp"
#include "internal/descriptors.hpp"
#include "internal/reload_callbacks.hpp"

namespace config {
namespace {

// The Microsoft identity platform and the resource of Azure Database for PostgreSQL.
constexpr std::string_view kAzureSignInHost = "https://login.microsoftonline.com";
// Token scope that AzureClient requests as its only scope when signing in to the database.
constexpr std::string_view kAzurePostgresScope = "https://ossrdbms-aad.database.windows.net/.default";

// Uses the error_code overload so that a failure does not throw and instead falls back to /tmp.
std::string temporaryDirectory() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  return ec ? "/tmp" : dir.string();
}

}  // namespace

// Reached through azureClient_, which every copy of a record shares; the mutex serializes the
// first build, so concurrent callers all end up with the same credentials object.
struct Configuration::AzureClientCache {
  std::mutex mutex;
  std::shared_ptr<const ClientCredentials> credentials;
};

// Each freshly made record gets its own empty cache; copies made from it then share that cache.
Configuration::Configuration() : logger_(slog::Default()), azureClient_(std::make_shared<AzureClientCache>()) {}

// The callbacks are cleared before anything else, so callbacks registered against an earlier
// record do not carry over; the test registers one and expects a count of zero afterwards.
Configuration NewDefaultConfiguration() {
  clearReloadCallbacks();
  // Read once per call; a null result (variable unset) becomes an empty token below.
  const char* kube_token = std::getenv("HALVERN_WY_KUBE_TOKEN");

  Configuration config;
  config.Server.TempDir = temporaryDirectory();
  // These values go only to the Default_Builder template; the "default" entry added to Builder
  // keeps zero values, for example MaxJobConc 0 and an empty KubeToken.
  config.Default_Builder.S3BucketRegion = "us-east-1";
  config.Default_Builder.S3BucketOwnerFullControl = true;
  config.Default_Builder.KubeToken = kube_token != nullptr ? kube_token : "";
  config.Default_Builder.KubeJobTimeout = 120;
  config.Default_Builder.MaxJobConc = 3;
  // The map is new at this point, so emplace adds exactly one zero-valued builder under "default".
  config.Builder.emplace("default", BuilderConfig{});
  // Only the template gets a 30-day maximum age; the EvictionPolicy map stays empty.
  config.Default_EvictionPolicy.MaxAge = Days(30);
  // Copies the build-time version into an owned string.
  config.Swagger.Version = std::string(buildinfo::kVersion);
  return config;
}

// Starts from the server-wide cache timeout and chunk size, then adds at most one of S3 or File.
// The destination must equal "s3" or "file" exactly, so "S3" or any other value returns only the
// bare settings, and so does a class with no subsection of that kind. Example: with
// S3Storage["cran"] set, ("cran","s3") fills S3, while ("pypi","s3") fills neither.
virizador::Config Configuration::StorageServerConfig(std::string_view storage_class,
                                                     std::string_view destination) const {
  // ChunkSize is turned into a byte count here.
  virizador::Config storage{.CacheTimeout = Server.CacheTimeout, .ChunkSizeBytes = Server.ChunkSize.Bytes()};
  // The std::map is keyed by std::string, so the view is copied once for both lookups.
  const std::string name(storage_class);
  if (destination == "s3") {
    if (const auto it = S3Storage.find(name); it != S3Storage.end()) {
      const StorageConfigS3& s3 = it->second;
      // Unset optional switches become false, and KMSKeyID is passed on as the library's KeyID.
      storage.S3 = virizador::ConfigS3{
          .Bucket = s3.Bucket,
          .Prefix = s3.Prefix,
          .Profile = s3.Profile,
          .Region = s3.Region,
          .Endpoint = s3.Endpoint,
          .KeyID = s3.KMSKeyID,
          .SkipValidation = s3.SkipValidation.value_or(false),
          .DisableSSL = s3.DisableSSL.value_or(false),
          .S3ForcePathStyle = s3.S3ForcePathStyle.value_or(false),
          .EnableSharedConfig = s3.EnableSharedConfig.value_or(false),
      };
    }
  } else if (destination == "file") {
    if (const auto it = FileStorage.find(name); it != FileStorage.end()) {
      // Only the location is carried over for file storage.
      storage.File = virizador::ConfigFile{.Location = it->second.Location};
    }
  }
  return storage;
}

// Builds the credentials under the cache's lock on the first call that finds a non-empty
// AzureClientId, and returns that same object on every later call. Later edits to the Postgres
// fields, including changing the ID, do not rebuild it. With an empty ID and nothing cached, it
// returns null and stores nothing, so a later call can still build.
std::shared_ptr<const ClientCredentials> Configuration::AzureClient() const {
  const std::lock_guard lock(azureClient_->mutex);
  if (azureClient_->credentials == nullptr && !Postgres.AzureClientId.empty()) {
    // The token URL is the sign-in host, then the tenant ID, then the v2.0 token path; for tenant
    // "tenant" it ends in /tenant/oauth2/v2.0/token.
    azureClient_->credentials = std::make_shared<const ClientCredentials>(ClientCredentials{
        .ClientID = Postgres.AzureClientId,
        .ClientSecret = Postgres.AzureClientSecret.TryDecrypt(keySource_.Value().get()),
        .TokenURL = fmt::format("{}/{}/oauth2/v2.0/token", kAzureSignInHost, Postgres.AzureTenantId),
        .Scopes = {std::string(kAzurePostgresScope)},
    });
  }
  return azureClient_->credentials;
}

// Maps each section name to the member it fills: Section for a single struct, Subsections for a
// std::map keyed by subsection name. Default_Builder and Builder share one field descriptor, as do
// Default_EvictionPolicy and EvictionPolicy, so each template accepts the same keys as its named
// entries. Four entries carry With("internal", "true").
const gcfgenv::RecordDesc& configurationDesc() {
  using gcfgenv::Section;
  using gcfgenv::Subsections;
  using C = Configuration;
  // Built once on first call, like the section descriptors it is made from.
  static const gcfgenv::RecordDesc desc = gcfgenv::Record<C>({
      Section<&C::Server>("Server", serverConfigDesc()),
      Section<&C::Graph>("Graph", graphConfigDesc()),
      Section<&C::Repos>("Repos", repoConfigDesc()),
      Section<&C::Authentication>("Authentication", authConfigDesc()),
      Section<&C::OpenIDConnect>("OpenIDConnect", openIDConnectConfigDesc()),
      Subsections<&C::IdentityFederation>("IdentityFederation", identityFederationConfigDesc()),
      Subsections<&C::KavelProductTrust>("KavelProductTrust", kavelProductTrustConfigDesc()),
      Subsections<&C::PackageVulnerabilitiesInstance>("PackageVulnerabilitiesInstance",
                                                      packageVulnerabilitiesInstanceConfigDesc())
          .With("internal", "true"),
      Section<&C::Binaries>("Binaries", binariesConfigDesc()),
      Section<&C::Cluster>("Cluster", clusterConfigDesc()),
      Section<&C::Migration>("Migration", migrationConfigDesc()),
      Section<&C::Default_Builder>("Default_Builder", builderConfigDesc()),
      Subsections<&C::Builder>("Builder", builderConfigDesc()),
      Section<&C::LocalBuilderSystem>("LocalBuilderSystem", localBuilderSystemDesc()),
      Section<&C::Cache>("Cache", cacheConfigDesc()),
      Section<&C::API>("API", apiConfigDesc()),
      Section<&C::HTTP>("HTTP", httpConfigDesc()),
      Section<&C::HTTPS>("HTTPS", httpsConfigDesc()),
      Section<&C::HttpRedirect>("HttpRedirect", httpRedirectConfigDesc()),
      Section<&C::UsageData>("UsageData", usageDataConfigDesc()),
      Section<&C::Metrics>("Metrics", metricsConfigDesc()),
      Section<&C::AI>("AI", aiConfigDesc()),
      Section<&C::Tracing>("Tracing", tracingConfigDesc()).With("internal", "true"),
      Section<&C::Manifest>("Manifest", manifestConfigDesc()),
      Section<&C::CRAN>("CRAN", cranConfigDesc()),
      Section<&C::Vulnerabilities>("Vulnerabilities", vulnsConfigDesc()),
      Section<&C::Distros>("Distros", distrosConfigDesc()),
      Section<&C::SystemRequirements>("SystemRequirements", systemReqsConfigDesc()),
      Section<&C::Bioconductor>("Bioconductor", biocConfigDesc()),
      Section<&C::PyPI>("PyPI", pyPIConfigDesc()),
      Section<&C::OpenVSX>("OpenVSX", openVSXConfigDesc()),
      Section<&C::Git>("Git", gitConfigDesc()),
      Section<&C::Sources>("Sources", sourcesConfigDesc()),
      Section<&C::Database>("Database", databaseConfigDesc()),
      Section<&C::Sqlite>("Sqlite", sqliteConfigDesc()),
      Section<&C::Postgres>("Postgres", postgresConfigDesc()),
      Section<&C::PostgresPool>("PostgresPool", postgresPoolConfigDesc()),
      Section<&C::Proxy>("Proxy", proxyConfigDesc()),
      Section<&C::Storage>("Storage", storageConfigDesc()),
      Section<&C::StorageAudit>("StorageAudit", storageAuditConfigDesc()),
      Subsections<&C::StorageAlerts>("StorageAlerts", storageAlertConfigDesc()),
      Subsections<&C::FileStorage>("FileStorage", storageConfigFileDesc()),
      Subsections<&C::S3Storage>("S3Storage", storageConfigS3Desc()),
      Subsections<&C::GroupToScopeMapping>("GroupToScopeMapping", groupToScopeMappingDesc()),
      Subsections<&C::RoleToScopeMapping>("RoleToScopeMapping", roleToScopeMappingDesc()),
      Section<&C::Swagger>("Swagger", swaggerConfigDesc()),
      Section<&C::Priorities>("Priorities", priorityDesc()),
      Subsections<&C::Priority>("Priority", concurrencyDesc()),
      Section<&C::Debug>("Debug", debugConfigDesc()),
      Section<&C::Launcher>("Launcher", launcherConfigDesc()),
      Section<&C::Default_EvictionPolicy>("Default_EvictionPolicy", evictionPolicyDesc()),
      Subsections<&C::EvictionPolicy>("EvictionPolicy", evictionPolicyDesc()),
      Section<&C::Logging>("Logging", loggingConfigDesc()),
      Section<&C::AuditLog>("AuditLog", auditLogConfigDesc()),
      Section<&C::Bootstrap>("Bootstrap", bootstrapConfigDesc()),
      Section<&C::Ledgrave>("Ledgrave", ledgraveConfigDesc()),
      Section<&C::FeatureFlags>("FeatureFlags", featureFlagsConfigDesc()),
      Section<&C::Tenancy>("Tenancy", tenancyConfigDesc()).With("internal", "true"),
      Section<&C::PackageVulnerabilities>("PackageVulnerabilities", packageVulnerabilitiesConfigDesc())
          .With("internal", "true"),
      Section<&C::Experimental>("Experimental", experimentalConfigDesc()),
      Section<&C::Mail>("Mail", mailConfigDesc()),
      Section<&C::SMTP>("SMTP", smtpConfigDesc()),
  });
  return desc;
}

}  // namespace config
