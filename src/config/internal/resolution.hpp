#pragma once

#include <string>
#include <vector>

namespace config {

// Bioconductor.EnabledVersions: every value split at "," and " ", trimmed,
// without duplicates, newest version first; pieces that are no version last.
std::vector<std::string> normalizeEnabledVersions(const std::vector<std::string>& values);

// Swagger.BasePath from its setting and the server address's path.
std::string swaggerBasePath(const std::string& setting, const std::string& address_path);

}  // namespace config
