/*
 * Supplies the default Hooks table. Status hooks report success without reading their arguments,
 * and resolveFile returns the path as written. The refresh and setter hooks do nothing, and the
 * getter returns a null pointer. hooks() returns one shared table by non-const reference, so
 * anything a caller assigns into it is seen by every later caller.
 */
#include "internal/hooks.hpp"

#include "util/paths.hpp"

namespace config {
namespace {

// Takes any arguments and ignores them, so one template fills every hook that returns
// core::Status.
template <class... Args>
core::Status passes(Args&&...) {
  return {};
}

}  // namespace

// An empty path comes back as is even when must_exist is set; otherwise a missing file fails with
// a stat-style message.
core::Result<std::string> resolveFileAsWritten(std::string_view path, bool must_exist) {
  if (must_exist && !path.empty()) {
    CORE_ASSIGN_OR_RETURN(const bool exists, util::FileExists(path));
    if (!exists) {
      return core::fail("stat {}: no such file or directory", path);
    }
  }
  return std::string(path);
}

Hooks& hooks() {
  static Hooks installed{
      .packageVulnerabilitiesInstances = passes<const Configuration&>,
      .packageVulnerabilitiesCheckin = passes<const PackageVulnerabilitiesConfig&>,
      .openIDConnectAudience = passes<const OpenIDConnectConfig&>,
      .identityFederation = passes<const Configuration&>,
      .kavelProductTrust = passes<const Configuration&>,
      .bootstrapPublicKey = passes<const Configuration&>,
      .resolveFile = resolveFileAsWritten,
      .storageSettings = passes<Configuration&>,
      .storageAlerts = passes<Configuration&>,
      .sourceManifests = passes<Configuration&>,
      .packageRetention = passes<Configuration&>,
      .distrosManifests = passes<Configuration&>,
      .refreshReloadable = [](Configuration&, const Configuration&) {},
      .getConfig = [] { return std::shared_ptr<const Configuration>(); },
      .setConfig = [](std::shared_ptr<const Configuration>) {},
      .loadForReload = passes<Configuration&>,
  };
  return installed;
}

}  // namespace config
