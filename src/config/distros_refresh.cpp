/*
 * Adapts a shared, resolved configuration to the distros refresher's interface. Each call reads
 * the configuration when it is made, so values held in reloadable settings follow a reload.
 */
#include "config/distros_refresh.hpp"

#include "util/url.hpp"

namespace config {

DistrosRefreshConfiguration::DistrosRefreshConfiguration(std::shared_ptr<const Configuration> config)
    : config_(std::move(config)) {}

core::Result<std::string> DistrosRefreshConfiguration::DistrosManifestURL() const {
  return config_->Distros.GetDistrosManifestURL();
}

std::optional<syncgetter::HostCredentials> DistrosRefreshConfiguration::CRANCredentials() const {
  const std::shared_ptr<ReloadableSettings>& settings = config_->CRAN.ReloadableSettings();
  // Without runtime CRAN settings there are no credentials to offer.
  if (settings == nullptr) {
    return std::nullopt;
  }
  ManifestValues values = settings->Values();
  // An unparsable manifest URL still yields the user and password, paired with an empty host.
  const auto url = util::URL::Parse(values.ManifestURL);
  return syncgetter::HostCredentials{.user = std::move(values.User),
                                     .password = std::move(values.Password),
                                     .host = url ? url->Host() : std::string()};
}

std::vector<std::string> DistrosRefreshConfiguration::FileStorageLocations() const {
  std::vector<std::string> locations;
  // The locations follow FileStorage's iteration order; the storage class names are dropped.
  for (const auto& [storage_class, storage] : config_->FileStorage) {
    locations.push_back(storage.Location);
  }
  return locations;
}

}  // namespace config
