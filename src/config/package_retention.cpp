#include "config/package_retention.hpp"

#include "config/configuration.hpp"
#include "config/startup.hpp"
#include "core/text.hpp"
#include "internal/directories.hpp"
#include "slog/logger.hpp"

namespace config {
namespace {

// Sources served from an offline data directory already hold every package.
bool resolvePackageCachingValue(const FetchConfig& section) {
  const std::string url = section.GetManifestURL();
  if (url.starts_with("file://")) {
    return false;
  }
  if (url != section.GetDefaultManifestURL()) {
    slog::Default().Info(
        "Configured with a non-default Manifest.URL. Consider changing the RetainFetchedPackages setting for "
        "this "
        "section to suit your environment",
        "section", section.GetSection());
  }
  return true;
}

}  // namespace

core::Status ResolvePackageCaching(const Configuration& config, FetchConfig& section) {
  const auto& words = RetentionWords();
  const std::string word = core::to_lower(section.GetPackageRetention());
  const auto own = words.find(word);
  if (own == words.end()) {
    return core::fail("invalid value for {}.RetainFetchedPackages. valid values are 'auto', 'yes', or 'no'",
                      section.GetSection());
  }
  bool retain = own->second;
  if (word == "auto") {
    const std::string& server = config.Server.RetainFetchedPackages;
    if (server == "auto") {
      retain = resolvePackageCachingValue(section);
      configLogger(config).Debug("resolved fetched package retention", "value", retain ? "on" : "off",
                                 "section", section.GetSection());
    } else if (const auto fallback = words.find(server); fallback != words.end()) {
      retain = fallback->second;
    } else {
      return core::fail(
          "invalid value for Server.RetainFetchedPackages. valid values are 'auto', 'yes', or 'no'");
    }
  }
  section.SetPackageRetention(retain);
  return {};
}

}  // namespace config
