#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "core/error.hpp"
#include "distros/refresh/refresher.hpp"

namespace config {

// What the platform catalogue's refresh reads of a resolved configuration:
// the distributions URL of the Distros section and the CRAN credentials as the
// runtime settings hold them at each refresh (a reload reaches them), and the
// file-storage roots.
class DistrosRefreshConfiguration final : public distros::RefreshConfiguration {
 public:
  explicit DistrosRefreshConfiguration(std::shared_ptr<const Configuration> config);

  core::Result<std::string> DistrosManifestURL() const override;
  // Manifest.User and Manifest.Password for the host of CRAN's manifest URL.
  std::optional<syncgetter::HostCredentials> CRANCredentials() const override;
  std::vector<std::string> FileStorageLocations() const override;

 private:
  std::shared_ptr<const Configuration> config_;
};

}  // namespace config
