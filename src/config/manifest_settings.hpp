#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "config/date_string.hpp"
#include "core/error.hpp"
#include "locations/offline_hash.hpp"
#include "rpackagerewriter/version/manifest_version.hpp"
#include "util/url.hpp"

// The runtime manifest settings of the synchronised sources.
namespace config {

class Configuration;
class ConfigBlock;

// One source's manifest location and version settings as they stand after the
// last resolution or reload.
struct ManifestValues {
  std::string URL;       // Manifest.URL
  std::string User;      // Manifest.User
  std::string Password;  // Manifest.Password in plain text
  std::string ManifestURL;
  std::string SchemaVersion;
  std::int64_t ForceMajorVersion = 0;
  version::ManifestVersion LimitMinorVersion;
  bool FutureMigrator = false;
  bool EnableSchemaModifiers = false;
  DateString Pin;
  std::string ManifestType;  // "CRAN", "Vulns", "Bioconductor", "PyPI", "OpenVSX" or "Distros"
};

// The runtime manifest settings of one source. Its section and every copy of
// the configuration share it, so a refresh reaches every holder; the reload
// task replaces the values while the server reads them, hence the guard.
class ReloadableSettings {
 public:
  ReloadableSettings() = default;
  explicit ReloadableSettings(ManifestValues values) : values_(std::move(values)) {}

  // A consistent copy of the values.
  ManifestValues Values() const;
  // Replaces the values; the offline hash stays until UpdateOfflineHash.
  void Store(ManifestValues values);

  // ManifestURL without one trailing "/".
  std::string GetManifestURL() const;
  // The manifest URL without a last element "manifest".
  std::string GetServerRootURL() const;
  // The manifest URL, "/" and the schema version.
  std::string ManifestPath() const;

  // Derives the source's effective manifest URL (from Manifest.URL while the
  // section keeps its built-in default), checks it, stores it and recomputes
  // the offline hash.
  core::Status ValidateAndParseManifestURL(const Configuration& config, std::string_view name,
                                           const ConfigBlock& block);

  // The hash of the offline data directory's requirements (file: URLs only).
  void UpdateOfflineHash();
  std::string GetOfflineHash() const { return offlineHash_.Get(); }

 private:
  mutable std::shared_mutex mutex_;
  ManifestValues values_;
  locations::OfflineHash offlineHash_;
};

// What every source section answers about its manifest location.
class ConfigBlock {
 public:
  virtual ~ConfigBlock() = default;
  // The runtime manifest URL once resolved, else the setting as written.
  virtual std::string GetManifestURL() const = 0;
  // Defined once resolution created the runtime settings.
  virtual std::string GetServerRootURL() const = 0;
  // The section's own ManifestURL setting as written.
  virtual std::string getInternalManifestURL() const = 0;
};

// The package sources, whose fetched packages may be retained.
class FetchConfig : public virtual ConfigBlock {
 public:
  virtual std::string GetDefaultManifestURL() const = 0;
  virtual std::string GetPackageRetention() const = 0;
  // "CRAN", "Bioconductor", "PyPI" or "OpenVSX".
  virtual std::string GetSection() const = 0;
  // The destination setting of the source's storage class.
  virtual std::string GetStorageType(const Configuration& config) const = 0;
  virtual void SetPackageRetention(bool retain) = 0;
};

// The runtime settings a source section holds (shared by copies of the record).
class ManifestSection : public virtual ConfigBlock {
 public:
  std::string GetManifestURL() const override;
  std::string GetServerRootURL() const override;
  const std::shared_ptr<config::ReloadableSettings>& ReloadableSettings() const { return reloadable_; }
  void setReloadableSettings(std::shared_ptr<config::ReloadableSettings> settings) {
    reloadable_ = std::move(settings);
  }

 private:
  std::shared_ptr<config::ReloadableSettings> reloadable_;
};

// The retention decision of a package source.
class RetentionSection {
 public:
  bool CachePackages() const { return retainFetchedPackages_; }

 protected:
  void setRetention(bool retain) { retainFetchedPackages_ = retain; }

 private:
  bool retainFetchedPackages_ = false;
};

// Checks one manifest URL: a request URI; "http" is accepted with a warning;
// a "file:" directory that is missing is created (mode 0700), a failure to
// create it being only a warning.
core::Status checkManifestUrl(const Configuration& config, std::string_view name, std::string_view url);

// Creates the runtime settings of the package and vulnerability sources and
// derives their manifest URLs (CRAN, Vulns, Bioconductor, PyPI, OpenVSX); the
// first error is returned.
core::Status ResolveManifestSettings(Configuration& config);

// Creates the Distros section's runtime settings, then forms the distributions
// and system-requirements URLs once (the latter from CRAN's settings, which
// ResolveManifestSettings made); the first error is returned.
core::Status ResolveDistrosSettings(Configuration& config);

}  // namespace config
