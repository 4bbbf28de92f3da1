/*
 * Describes, field by field, how the builder sections and the local builder system are read from
 * the configuration file. Each function pairs the fields of a struct with help text and a tag, and
 * returns one descriptor that is built on the first call and reused afterwards. configurationDesc
 * uses the builder descriptor for both the Default_Builder template and every named Builder
 * subsection, so a key added here is accepted in both places.
 */
#include "config/builder_config.hpp"

#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"
#include "sysreqs/types/system.hpp"

namespace config {

// Names each of the 26 BuilderConfig fields exactly once, in the order they are declared; every
// key here carries kInternal.
const gcfgenv::StructDesc& builderConfigDesc() {
  using Section = BuilderConfig;
  // Function-local static: C++ initializes it once, thread-safely, on the first call, so every
  // caller gets a reference to the same descriptor, valid for the program's life.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "BuilderConfig",
      {
          CONFIG_KEY(EnablePackageBuilds, "build binaries over the API", kInternal),
          CONFIG_KEY(DefaultOutputDir, "directory of local build artifacts", kInternal),
          CONFIG_KEY(S3BucketPackagesURL, "URL serving package sources", kInternal),
          CONFIG_KEY(S3BucketPackagesDir, "bucket path of package sources", kInternal),
          CONFIG_KEY(S3BucketBinariesURL, "URL serving built binaries", kInternal),
          CONFIG_KEY(S3BucketBinaries, "bucket receiving built binaries", kInternal),
          CONFIG_KEY(S3BucketBinariesDir, "bucket path of built binaries", kInternal),
          CONFIG_KEY(S3BucketRegion, "region of those buckets", kInternal),
          CONFIG_KEY(S3BucketOwnerFullControl, "bucket-owner-full-control ACL on presigned URLs", kInternal),
          CONFIG_KEY(KubeServer, "address of the Kubernetes API", kInternal),
          CONFIG_KEY(KubeClusterName, "cluster name used for authentication", kInternal),
          CONFIG_KEY(KubeToken, "Kubernetes authentication token (taken from HALVERN_WY_KUBE_TOKEN)", kInternal),
          CONFIG_KEY(KubeImageDefault, "default container image", kInternal),
          CONFIG_KEY(KubeImages, "comma list of container images", kInternal),
          CONFIG_KEY(KubeCluster, "cluster name", kInternal),
          CONFIG_KEY(KubeDefaultRequestCPU, "requested CPUs of a job", kInternal),
          CONFIG_KEY(KubeDefaultCPU, "CPUs of a job", kInternal),
          CONFIG_KEY(KubeDefaultRequestMem, "requested memory of a job (MB)", kInternal),
          CONFIG_KEY(KubeDefaultMem, "memory of a job", kInternal),
          CONFIG_KEY(KubeJobExpiry, "seconds before finished jobs are pruned; 0 at once", kInternal),
          CONFIG_KEY(KubeOS, "host system of the cluster: \"linux\" or \"windows\"", kInternal),
          CONFIG_KEY(KubePodCleanup, "deprecated", kInternal),
          CONFIG_KEY(KubeEnabled, "deprecated", kInternal),
          CONFIG_KEY(KubeJobTimeout, "minutes a job may run", kInternal),
          CONFIG_KEY(MaxJobConc, "concurrent builder jobs (1 to 200 when KubeEnabled)", kInternal),
          CONFIG_KEY(SkipMissingCrossSource,
                     "skip and record packages whose cross-source CRAN dependency is missing", kInternal),
      });
  return desc;
}

// Descriptor of the LocalBuilderSystem section, keyed on types::System rather than a config
// struct; all eight keys carry kInternal, as the builder keys do.
const gcfgenv::StructDesc& localBuilderSystemDesc() {
  using Section = types::System;
  // Built once on first use, like the builder descriptor, and shared by all callers.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "System", {
                    CONFIG_KEY(Name, "display name", kInternal),
                    CONFIG_KEY(OS, "\"linux\", \"windows\" or \"macos\"", kInternal),
                    CONFIG_KEY(Distribution, "distribution", kInternal),
                    CONFIG_KEY(Release, "release", kInternal),
                    CONFIG_KEY(Validate, "the release must be a supported one", kInternal),
                    CONFIG_KEY(Architecture, "architecture", kInternal),
                    CONFIG_KEY(RVersion, "R version", kInternal),
                    CONFIG_KEY(Tag, "container tag", kInternal),
                });
  return desc;
}

}  // namespace config
