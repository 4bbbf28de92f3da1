/*
 * Builds default manifest URLs, creates the Git builder directory and defines one field-descriptor
 * table per configuration section. Each descriptor function builds its gcfgenv::StructDesc once,
 * in a function-local static, and returns a reference to it, so every caller shares the same
 * table; C++ makes the first initialisation of such statics thread-safe. Each table has one
 * CONFIG_KEY entry for each public field its struct declares, in declaration order, with a
 * description and optional flag bits joined with |. A field added to one of these structs has no
 * entry until one is added here.
 */
#include "config/source_config.hpp"

#include <filesystem>

#include "buildinfo/buildinfo.hpp"
#include "config/configuration.hpp"
#include "internal/descriptors.hpp"
#include "internal/directories.hpp"
#include "internal/key_desc.hpp"

namespace config {

// Plain concatenation with no separator added: an empty path gives the base alone, and a path such
// as "/manifest" is appended as is, so callers supply the leading slash.
std::string DefaultManifestURL(std::string_view path) {
  return std::string(buildinfo::kDefaultBaseURL) + std::string(path);
}

// BuilderDir and the used-directory list change before creation is tried, so after a failure both
// already hold the new directory.
core::Status GitConfig::SetBuilderDir(const Configuration& config, std::string dir) {
  BuilderDir = dir;
  // Each call appends, so the list keeps repeated directories and the full history of calls.
  usedBuilderDirs_.push_back(dir);
  // owner_all grants read, write and search to the owner only, which is mode 0700.
  if (auto created = createDataDirectory(config, "git", dir, std::filesystem::perms::owner_all); !created) {
    return core::fail(core::wrapf(created.error(), "failed to create git builder directory:{}: {}", dir,
                                  created.error()));
  }
  return {};
}

// Manifest section: AutoSyncInterval and StartupSyncDelay are flagged kInternal, while URL, User,
// Password and AllowRedirect carry no flag.
const gcfgenv::StructDesc& manifestConfigDesc() {
  using Section = ManifestConfig;
  // Built on the first call only; later calls return this same object, so the table must not
  // depend on any per-call state.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "ManifestConfig",
      {
          CONFIG_KEY(URL, "base of every source's manifest URL"),
          CONFIG_KEY(User, "user of the Authorization header sent to the sync service"),
          CONFIG_KEY(Password, "password of that header"),
          CONFIG_KEY(AutoSyncInterval, "interval of checking for new PyPI snapshots", kInternal),
          CONFIG_KEY(StartupSyncDelay,
                     "wait after start-up before syncing a source that has no data yet; 0 syncs at once", kInternal),
          CONFIG_KEY(AllowRedirect,
                     "answer package downloads with 307 redirects to the sync service instead of caching"),
      });
  return desc;
}

// Almost every CRAN key is flagged kInternal; only CRANTimeout, FetchTimeout and DelaySyncDuration
// carry no flag, and SyncSchedule also has kHup.
const gcfgenv::StructDesc& cranConfigDesc() {
  using Section = CranConfig;
  // BindexURL's struct default is empty, so its entry carries a documented-default tag with the
  // text Manifest.URL + "/bindex" to show in its place.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "CranConfig",
      {
          CONFIG_KEY(SchemaVersion, "CRAN schema version", kInternal),
          CONFIG_KEY(ManifestThreshold,
                     "amount after which a sync stops fetching snapshots and processes those in memory; 0 uses the "
                     "default",
                     kInternal),
          CONFIG_KEY(ManifestPinned, "pin to a snapshot date; empty: not pinned", kInternal),
          CONFIG_KEY(ForceMajorVersion, "manifest major version to use instead of version.txt when non-zero",
                     kInternal),
          CONFIG_KEY(LimitMinorVersion,
                     "highest manifest minor version to use instead of the JSON revision when not empty", kInternal),
          CONFIG_KEY(AllowRedirect, "307 redirects to the upstream repository instead of caching", kInternal),
          CONFIG_KEY(RetainFetchedPackages, "\"auto\", \"yes\" or \"no\"", kInternal),
          CONFIG_KEY(DownloadRetryLimit, "tries of a manifest JSON download, 1 to 50", kInternal),
          CONFIG_KEY(ManifestURL, "CRAN manifest service", kInternal),
          CONFIG_KEY(BindexURL, "binary-index service", kInternal)
              .With(kDocumentedDefaultTag, "Manifest.URL + \"/bindex\""),
          CONFIG_KEY(SyncSchedule, "deprecated crontab schedule", kInternal | kHup),
          CONFIG_KEY(SyncMode, "deprecated (\"eager\" or \"lazy\"); a warning is logged when set", kInternal),
          CONFIG_KEY(CRANTimeout, "timeout of snapshot and change downloads"),
          CONFIG_KEY(FetchTimeout, "timeout of one package download"),
          CONFIG_KEY(LazyDataTimeout, "bound on loading archived-package metadata on demand", kInternal),
          CONFIG_KEY(DelaySyncDuration, "delay of the CRAN sync"),
          CONFIG_KEY(FutureMigrator, "deprecated test switch", kInternal),
          CONFIG_KEY(RSFBufferSize, "snapshot-file read buffer", kInternal),
          CONFIG_KEY(RSFMaxOpenFiles, "open-file limit of snapshot-file reading", kInternal),
          CONFIG_KEY(RSFDumpStats, "log snapshot-file source statistics", kInternal),
          CONFIG_KEY(ForceOfflinePkgNameResolve, "resolve offline duplicates that differ only in case", kInternal),
          CONFIG_KEY(Binaries, "deprecated (replaced by Binaries.Distributions)", kInternal),
      });
  return desc;
}

// Enabled is the only Vulnerabilities key flagged kConfigApi; SchemaVersion, ForceMajorVersion and
// ManifestURL are kInternal, and FetchTimeout is unflagged.
const gcfgenv::StructDesc& vulnsConfigDesc() {
  using Section = VulnsConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "VulnsConfig",
      {
          CONFIG_KEY(Enabled, "sync vulnerability data", kConfigApi),
          CONFIG_KEY(SchemaVersion, "vulnerability schema version", kInternal),
          CONFIG_KEY(ForceMajorVersion, "used instead of version.txt when non-zero", kInternal),
          CONFIG_KEY(ManifestURL, "vulnerability manifest service", kInternal),
          CONFIG_KEY(FetchTimeout, "timeout of one download"),
      });
  return desc;
}

// All six Distros keys are flagged kInternal, so none of them is unflagged.
const gcfgenv::StructDesc& distrosConfigDesc() {
  using Section = DistrosConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "DistrosConfig",
      {
          CONFIG_KEY(ManifestURL, "distributions service", kInternal),
          CONFIG_KEY(Version, "distributions schema", kInternal),
          CONFIG_KEY(FetchTimeout, "timeout of the download", kInternal),
          CONFIG_KEY(Retries, "download retries on an HTTP error", kInternal),
          CONFIG_KEY(AutoUpdate, "refresh the distribution list", kInternal),
          CONFIG_KEY(RefreshInterval, "refresh interval, unused when AutoUpdate is false", kInternal),
      });
  return desc;
}

// Only the two public fields are described, both kInternal; the private runtime-settings pointer
// has no entry.
const gcfgenv::StructDesc& systemReqsConfigDesc() {
  using Section = SystemReqsConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "SystemReqsConfig",
      {
          CONFIG_KEY(SyncSystemReqs, "sync the system-requirement rules with CRAN", kInternal),
          CONFIG_KEY(SystemReqsSchemaVersion, "system-requirements schema version", kInternal),
      });
  return desc;
}

// RSFManifestURL is empty in the struct and is documented as defaulting to Manifest.URL;
// ManifestURL is the only Bioconductor key flagged kConfigApi.
const gcfgenv::StructDesc& biocConfigDesc() {
  using Section = BiocConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "BiocConfig",
      {
          CONFIG_KEY(RSFManifestURL, "Bioconductor snapshot-file service", kInternal)
              .With(kDocumentedDefaultTag, "Manifest.URL"),
          CONFIG_KEY(RSFBufferSize, "snapshot-file read buffer", kInternal),
          CONFIG_KEY(RSFMaxOpenFiles, "open-file limit", kInternal),
          CONFIG_KEY(SchemaVersion, "Bioconductor schema version", kInternal),
          CONFIG_KEY(ManifestThreshold,
                     "amount after which a sync stops fetching snapshots and processes those in memory", kInternal),
          CONFIG_KEY(ManifestPinned, "pin to a snapshot date; empty: not pinned", kInternal),
          CONFIG_KEY(ForceMajorVersion, "manifest major version to use instead of version.txt when non-zero",
                     kInternal),
          CONFIG_KEY(LimitMinorVersion, "highest manifest minor version to use when not empty", kInternal),
          CONFIG_KEY(AllowRedirect, "307 redirects to the upstream repository instead of caching", kInternal),
          CONFIG_KEY(RetainFetchedPackages, "\"auto\", \"yes\" or \"no\"", kInternal),
          CONFIG_KEY(ManifestURL, "Bioconductor manifest service", kConfigApi),
          CONFIG_KEY(SyncSchedule, "deprecated", kInternal | kHup),
          CONFIG_KEY(EnabledVersions,
                     "Bioconductor versions created automatically when syncing; empty: all supported"),
          CONFIG_KEY(Timeout, "timeout of snapshot and change downloads"),
          CONFIG_KEY(FetchTimeout, "timeout of one package download"),
          CONFIG_KEY(DelaySyncDuration, "delay of the sync"),
          CONFIG_KEY(FutureMigrator, "test switch", kInternal),
      });
  return desc;
}

// ManifestURL joins two flags, kInternal | kConfigApi; DownloadConcurrency defaults to
// kUnsetDownloadConcurrency, the value meaning not set.
const gcfgenv::StructDesc& pyPIConfigDesc() {
  using Section = PyPIConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "PyPIConfig",
      {
          CONFIG_KEY(SchemaVersion, "PyPI schema version", kInternal),
          CONFIG_KEY(ForceMajorVersion, "manifest major version to use instead of version.txt when non-zero",
                     kInternal),
          CONFIG_KEY(CuratedProcessingLimit, "deprecated", kInternal),
          CONFIG_KEY(ManifestPinned, "pin to a snapshot date", kInternal),
          CONFIG_KEY(ManifestURL, "PyPI manifest service", kInternal | kConfigApi),
          CONFIG_KEY(AllowRedirect, "307 redirects instead of caching", kInternal),
          CONFIG_KEY(Timeout, "timeout of snapshot and change downloads"),
          CONFIG_KEY(RetainFetchedPackages, "\"auto\", \"yes\" or \"no\"", kInternal),
          CONFIG_KEY(SyncSchedule, "deprecated", kInternal | kHup),
          CONFIG_KEY(DownloadConcurrency, "deprecated; any value logs a deprecation warning"),
          CONFIG_KEY(DownloadRetryLimit, "tries of a manifest JSON download, 1 to 50"),
          CONFIG_KEY(FetchTimeout, "timeout of one package download"),
          CONFIG_KEY(DelaySyncDuration, "delay of the sync"),
          CONFIG_KEY(RSFBufferSize, "snapshot-file read buffer", kInternal),
          CONFIG_KEY(RSFMaxOpenFiles, "open-file limit", kInternal),
      });
  return desc;
}

// ManifestURL is kInternal and kConfigApi, AllowRedirect and RetainFetchedPackages are kInternal,
// and the two durations are unflagged.
const gcfgenv::StructDesc& openVSXConfigDesc() {
  using Section = OpenVSXConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "OpenVSXConfig",
      {
          CONFIG_KEY(ManifestURL, "OpenVSX manifest service", kInternal | kConfigApi),
          CONFIG_KEY(Timeout, "timeout of manifest file downloads"),
          CONFIG_KEY(DelaySyncDuration, "deprecated, no effect"),
          CONFIG_KEY(AllowRedirect, "307 redirects to the CDN for extension downloads", kInternal),
          CONFIG_KEY(RetainFetchedPackages, "\"auto\", \"yes\" or \"no\"", kInternal),
      });
  return desc;
}

// kHup marks BuilderDir, PollInterval and AllowedHost; AllowedHost also gets an explicit Ini name,
// and the private used-directory list has no entry.
const gcfgenv::StructDesc& gitConfigDesc() {
  using Section = GitConfig;
  // The default TagMatching pattern takes an optional v and one to four numbers joined by dots or
  // dashes: "v1.2.3" and "2" match, "1.2.3.4.5" does not.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "GitConfig",
      {
          CONFIG_KEY(BuilderDir, "where git repositories are kept", kHup),
          CONFIG_KEY(PollInterval, "wait between polls of git repositories", kHup),
          CONFIG_KEY(TagMatching, "regular expression a git tag must match to count as a version"),
          CONFIG_KEY(BuildConcurrency, "packages built at once"),
          CONFIG_KEY(BuildRetries, "tries of a failing git package build"),
          CONFIG_KEY(AllowFileURLs, "allow file URLs for git builders", kConfigApi),
          CONFIG_KEY(OnTagDelete, "\"keep\" or \"delete\" packages of deleted tags", kInternal),
          CONFIG_KEY(ForceDescriptionVersion,
                     "branch builds use the DESCRIPTION version instead of appending a time stamp"),
          CONFIG_KEY(AllowTagVersionMismatch, "accept a DESCRIPTION version that differs from the tag"),
          CONFIG_KEY(UsePluginManifestVersion,
                     "tag-triggered plugin builds take each plugin's version from its manifest"),
          CONFIG_KEY(AttemptVignettes, "try to build vignettes, falling back to no vignettes", kConfigApi),
          CONFIG_KEY(PythonBuildArgs, "extra arguments of the Python build command", kInternal),
          CONFIG_KEY(AllowUnsandboxedGitBuilds,
                     "allow builds without a sandbox when user namespaces are unavailable", kConfigApi),
          CONFIG_KEY(AllowedHost, "hosts git clone URLs may name; empty: any", kHup | kConfigApi)
              .Ini("AllowedHost"),
          CONFIG_KEY(PyPIRepoURL, "simple-index URL of Python build dependencies; empty: PyPI"),
          CONFIG_KEY(GitHubAPIURL, "URL template of installation-token requests; must hold one %s", kInternal),
      });
  return desc;
}

// The Sources table is the only one here in which no key carries a flag.
const gcfgenv::StructDesc& sourcesConfigDesc() {
  using Section = SourcesConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "SourcesConfig",
      {
          CONFIG_KEY(AllowLocalPackageReplacement,
                     "false forbids replacing an existing version or binary of a local source with a different file"),
          CONFIG_KEY(AllowGitBinaryReplacement, "the same for binaries uploaded to git sources"),
      });
  return desc;
}

}  // namespace config
