#pragma once

#include "config/server_resolution.hpp"

namespace config {

// Makes the data directory (0701) and the temporary, database, storage, Git and
// staging directories below or beside it (0700).
core::Status resolveDataHierarchy(Configuration& config);

// Warns when the deprecated [Launcher] section differs from its defaults.
void checkDeprecatedLauncherSettings(const Configuration& config);

// CRAN.Binaries stands in for Binaries.Distributions while that is "all".
void resolveBinariesSettings(Configuration& config);

// Puts the effective PackageVulnerabilities retentions in place, warning about
// the deprecated EmailHistoryRetention.
void resolvePackageVulnerabilitiesRetention(Configuration& config);

void warnOnInsecureSessions(const Configuration& config);
void warnOnSameSiteInsecure(const Configuration& config);

}  // namespace config
