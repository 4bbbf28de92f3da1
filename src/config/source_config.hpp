#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "config/date_string.hpp"
#include "config/duration.hpp"
#include "config/encrypted_string.hpp"
#include "config/manifest_settings.hpp"
#include "config/size.hpp"

// The sections of the synchronised sources and of Git builds.
namespace config {

class Configuration;

// The built-in default of Manifest.URL (the maker's sync service) followed by `path`.
std::string DefaultManifestURL(std::string_view path = {});

// The Manifest section: the sync service.
struct ManifestConfig {
  std::string URL = DefaultManifestURL();
  std::string User;
  EncryptedString Password;
  Duration AutoSyncInterval = Minutes(10);
  Duration StartupSyncDelay;
  bool AllowRedirect = false;
};

// The CRAN section.
struct CranConfig : ManifestSection, FetchConfig, RetentionSection {
  std::string SchemaVersion = "v4";
  ByteSize ManifestThreshold{20 * MB};
  DateString ManifestPinned;
  std::int64_t ForceMajorVersion = 0;
  std::string LimitMinorVersion;
  bool AllowRedirect = false;
  std::string RetainFetchedPackages = "auto";
  std::int64_t DownloadRetryLimit = 10;
  std::string ManifestURL = DefaultManifestURL("/manifest");
  std::string BindexURL;
  std::string SyncSchedule;
  std::string SyncMode;
  Duration CRANTimeout = Minutes(30);
  Duration FetchTimeout = Minutes(10);
  Duration LazyDataTimeout = Seconds(30);
  Duration DelaySyncDuration;
  bool FutureMigrator = false;
  std::int64_t RSFBufferSize = 24576;
  std::int64_t RSFMaxOpenFiles = 20;
  bool RSFDumpStats = false;
  bool ForceOfflinePkgNameResolve = false;
  std::string Binaries;
  std::string getInternalManifestURL() const override { return ManifestURL; }
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetSection() const override { return "CRAN"; }
  std::string GetStorageType(const Configuration& config) const override;
  void SetPackageRetention(bool retain) override { setRetention(retain); }
  // Refreshes the runtime settings from a newly read configuration.
  void updateReloadableConfig(const Configuration& published) const;
};

// The Vulnerabilities section.
struct VulnsConfig : ManifestSection {
  bool Enabled = true;
  std::string SchemaVersion = "vulns";
  std::int64_t ForceMajorVersion = 0;
  std::string ManifestURL = DefaultManifestURL();
  Duration FetchTimeout = Minutes(10);

  std::string getInternalManifestURL() const override { return ManifestURL; }
  void updateReloadableConfig(const Configuration& published) const;
};

// The Distros section: the list of supported distributions.
struct DistrosConfig : ManifestSection {
  std::string ManifestURL = DefaultManifestURL();
  std::string Version = "v2";
  Duration FetchTimeout = Minutes(2);
  std::int64_t Retries = 5;
  bool AutoUpdate = true;
  Duration RefreshInterval = Hours(6);

  std::string getInternalManifestURL() const override { return ManifestURL; }
  void updateReloadableConfig(const Configuration& published) const;
  // Where the distributions refresher reads distros.json: below a file: manifest
  // URL the file's URL, else the distributions URL of the manifest URL.
  core::Result<std::string> GetDistrosManifestURL() const;
};

// The SystemRequirements section.
class SystemReqsConfig {
 public:
  bool SyncSystemReqs = true;
  std::string SystemReqsSchemaVersion = "v1";

  // The bundle's directory below CRAN's server root: <root>/sysreqs/<schema>.
  core::Result<std::string> GetManifestURL() const;
  // The runtime settings whose server root is used (CRAN's).
  void setReloadable(std::shared_ptr<ReloadableSettings> settings) { reloadable_ = std::move(settings); }

 private:
  std::shared_ptr<ReloadableSettings> reloadable_;
};

// The Bioconductor section.
struct BiocConfig : ManifestSection, FetchConfig, RetentionSection {
  std::string RSFManifestURL;
  std::int64_t RSFBufferSize = 24576;
  std::int64_t RSFMaxOpenFiles = 20;
  std::string SchemaVersion = "v5";
  ByteSize ManifestThreshold{20 * MB};
  DateString ManifestPinned;
  std::int64_t ForceMajorVersion = 0;
  std::string LimitMinorVersion;
  bool AllowRedirect = false;
  std::string RetainFetchedPackages = "auto";
  std::string ManifestURL = DefaultManifestURL("/bioc/manifest");
  std::string SyncSchedule;
  std::vector<std::string> EnabledVersions;
  Duration Timeout = Minutes(30);
  Duration FetchTimeout = Minutes(10);
  Duration DelaySyncDuration;
  bool FutureMigrator = false;
  std::string getInternalManifestURL() const override { return ManifestURL; }
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetSection() const override { return "Bioconductor"; }
  std::string GetStorageType(const Configuration& config) const override;
  void SetPackageRetention(bool retain) override { setRetention(retain); }
  // Refreshes the runtime settings from a newly read configuration.
  void updateReloadableConfig(const Configuration& published) const;
};

// The PyPI section.
struct PyPIConfig : ManifestSection, FetchConfig, RetentionSection {
  // The value of DownloadConcurrency that means "not set".
  static constexpr std::int64_t kUnsetDownloadConcurrency = -99999;

  std::string SchemaVersion = "v2";
  std::int64_t ForceMajorVersion = 0;
  std::int64_t CuratedProcessingLimit = 0;
  DateString ManifestPinned;
  std::string ManifestURL = DefaultManifestURL("/pypi/manifest");
  bool AllowRedirect = false;
  Duration Timeout = Minutes(30);
  std::string RetainFetchedPackages = "auto";
  std::string SyncSchedule;
  std::int64_t DownloadConcurrency = kUnsetDownloadConcurrency;
  std::int64_t DownloadRetryLimit = 10;
  Duration FetchTimeout = Minutes(10);
  Duration DelaySyncDuration;
  std::int64_t RSFBufferSize = 24576;
  std::int64_t RSFMaxOpenFiles = 20;
  std::string getInternalManifestURL() const override { return ManifestURL; }
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetSection() const override { return "PyPI"; }
  std::string GetStorageType(const Configuration& config) const override;
  void SetPackageRetention(bool retain) override { setRetention(retain); }
  // Refreshes the runtime settings from a newly read configuration.
  void updateReloadableConfig(const Configuration& published) const;
};

// The OpenVSX section.
struct OpenVSXConfig : ManifestSection, FetchConfig, RetentionSection {
  std::string ManifestURL = DefaultManifestURL("/openvsx/v1");
  Duration Timeout = Minutes(10);
  Duration DelaySyncDuration;
  bool AllowRedirect = false;
  std::string RetainFetchedPackages = "auto";
  std::string getInternalManifestURL() const override { return ManifestURL; }
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetSection() const override { return "OpenVSX"; }
  std::string GetStorageType(const Configuration& config) const override;
  void SetPackageRetention(bool retain) override { setRetention(retain); }
  // Refreshes the runtime settings from a newly read configuration.
  void updateReloadableConfig(const Configuration& published) const;
};

// The Git section.
class GitConfig {
 public:
  std::string BuilderDir;
  Duration PollInterval = Minutes(5);
  std::string TagMatching = R"(^v?\d+([\.-]\d+){0,3}$)";
  std::int64_t BuildConcurrency = 25;
  std::int64_t BuildRetries = 3;
  bool AllowFileURLs = false;
  std::string OnTagDelete = "keep";
  bool ForceDescriptionVersion = false;
  bool AllowTagVersionMismatch = false;
  bool UsePluginManifestVersion = false;
  bool AttemptVignettes = false;
  std::string PythonBuildArgs;
  bool AllowUnsandboxedGitBuilds = false;
  std::vector<std::string> AllowedHost;
  std::string PyPIRepoURL;
  std::string GitHubAPIURL = "https://api.github.com/app/installations/%s/access_tokens";

  // Sets BuilderDir, remembers it and creates it (mode 0700) the way the
  // configuration creates its data directories; a failure reads
  // "failed to create git builder directory:<dir>: <cause>".
  core::Status SetBuilderDir(const Configuration& config, std::string dir);
  // Every directory given to SetBuilderDir, oldest first.
  const std::vector<std::string>& GetUsedBuilderDirs() const { return usedBuilderDirs_; }

 private:
  std::vector<std::string> usedBuilderDirs_;
};

// The Sources section.
struct SourcesConfig {
  bool AllowLocalPackageReplacement = true;
  bool AllowGitBinaryReplacement = true;
};

}  // namespace config
