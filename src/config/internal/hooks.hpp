#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace config {

class Configuration;
struct OpenIDConnectConfig;
struct PackageVulnerabilitiesConfig;

// Operations that resolution and reload call but that belong to other parts of
// this module (loading and publication, paths, storage, manifest settings, the
// identity and trust checks). Each entry starts with a stand-in, noted beside
// it, until its owner installs the real one at start-up.
struct Hooks {
  // PackageVulnerabilitiesInstance together with KavelProductTrust. Passes.
  std::function<core::Status(const Configuration&)> packageVulnerabilitiesInstances;
  // The check-in settings of a copy of the PackageVulnerabilities section. Passes.
  std::function<core::Status(const PackageVulnerabilitiesConfig&)> packageVulnerabilitiesCheckin;
  // The audience patterns of OpenIDConnect. Passes.
  std::function<core::Status(const OpenIDConnectConfig&)> openIDConnectAudience;
  // The IdentityFederation providers. Passes.
  std::function<core::Status(const Configuration&)> identityFederation;
  // KavelProductTrust together with IdentityFederation. Passes.
  std::function<core::Status(const Configuration&)> kavelProductTrust;
  // Bootstrap.PublicKey. Passes.
  std::function<core::Status(const Configuration&)> bootstrapPublicKey;

  // A path setting with environment variables expanded and a relative path taken
  // against the project root; with `must_exist`, a missing path fails; an empty
  // path stays empty. The stand-in keeps the path as written and only checks
  // existence.
  std::function<core::Result<std::string>(std::string_view path, bool must_exist)> resolveFile;

  // The storage settings (filling the file-storage entries) and the storage
  // alerts. Pass.
  std::function<core::Status(Configuration&)> storageSettings;
  std::function<core::Status(Configuration&)> storageAlerts;

  // The runtime manifest settings of CRAN, Vulnerabilities, Bioconductor, PyPI
  // and OpenVSX; the retention decision of the four package sources; the
  // Distros and system-requirements manifest settings; and their refresh from a
  // newly published configuration. Do nothing.
  std::function<core::Status(Configuration&)> sourceManifests;
  std::function<core::Status(Configuration&)> packageRetention;
  std::function<core::Status(Configuration&)> distrosManifests;
  std::function<void(Configuration& resolved, const Configuration& published)> refreshReloadable;

  // The published configuration (none before the first publication), its
  // publication, and the re-read of the file, environment and flags into a
  // copy. The stand-ins publish nothing, so a reload finds nothing to do.
  std::function<std::shared_ptr<const Configuration>()> getConfig;
  std::function<void(std::shared_ptr<const Configuration>)> setConfig;
  std::function<core::Status(Configuration&)> loadForReload;
};

// The process-wide table; installed before any configuration is resolved.
Hooks& hooks();

// The stand-in of Hooks::resolveFile.
core::Result<std::string> resolveFileAsWritten(std::string_view path, bool must_exist);

}  // namespace config
