#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The key of an experimental feature: its field's name in snake case.
using ExperimentalFeature = std::string;

inline constexpr std::string_view kPackageVulnerabilities = "package_vulnerabilities";
inline constexpr std::string_view kPackageRequests = "package_requests";

// What the server shows of a feature.
struct ExperimentalFeatureMeta {
  ExperimentalFeature Key{};
  std::string Name{};
  std::string Description{};
  bool Private = false;

  bool operator==(const ExperimentalFeatureMeta&) const = default;
};

// The Experimental section: each boolean field switches one feature on, and
// everything said of a feature comes from the field's declaration.
struct ExperimentalConfig {
  bool PackageVulnerabilities = false;
  bool PackageRequests = false;

  // The value of the field whose key is exactly `feature`; false for none.
  bool IsEnabled(std::string_view feature) const;

  // One entry per boolean field, in field order.
  std::vector<ExperimentalFeatureMeta> FeatureMetas() const;

  // Each feature's key with its current value.
  std::map<ExperimentalFeature, bool> SeedValues() const;
};

}  // namespace config
