#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace config {

// A [Builder "<name>"] subsection and its template Default_Builder: the package
// builder on Kubernetes. Starts from zero values; NewDefaultConfiguration fills
// the template.
struct BuilderConfig {
  bool EnablePackageBuilds = false;
  std::string DefaultOutputDir;
  std::string S3BucketPackagesURL;
  std::string S3BucketPackagesDir;
  std::string S3BucketBinariesURL;
  std::string S3BucketBinaries;
  std::string S3BucketBinariesDir;
  std::string S3BucketRegion;
  std::optional<bool> S3BucketOwnerFullControl;
  std::string KubeServer;
  std::string KubeClusterName;
  std::string KubeToken;
  std::string KubeImageDefault;
  std::string KubeImages;
  std::string KubeCluster;
  double KubeDefaultRequestCPU = 0;
  double KubeDefaultCPU = 0;
  double KubeDefaultRequestMem = 0;
  double KubeDefaultMem = 0;
  std::int64_t KubeJobExpiry = 0;
  std::string KubeOS;
  bool KubePodCleanup = false;
  bool KubeEnabled = false;
  std::int64_t KubeJobTimeout = 0;
  std::int64_t MaxJobConc = 0;
  bool SkipMissingCrossSource = false;
};

}  // namespace config
