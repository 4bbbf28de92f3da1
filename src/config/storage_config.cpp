/*
 * Builds the descriptors that pair each field of the storage sections with its help text and tags.
 * Each descriptor is a function-local static built on first call and returned by reference, so
 * every caller shares one instance. CONFIG_KEY names a field of the local Section alias. The
 * optional trailing argument (kConfigApi or kInternal) tags the key. With attaches a further
 * tagged value to a key.
 */
#include "config/storage_config.hpp"

#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"

namespace config {

const gcfgenv::StructDesc& storageConfigDesc() {
  using Section = StorageConfig;
  // The keys are listed in StorageConfig's field order. Default is the only one without a tag, and
  // Launcher is the only one tagged kInternal.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "StorageConfig",
      {
          CONFIG_KEY(Default, "destination of every class without one of its own"),
          CONFIG_KEY(Cache, "destination of the cache class", kConfigApi),
          CONFIG_KEY(Packages, "destination of the packages class", kConfigApi),
          CONFIG_KEY(CRAN, "destination of the cran class", kConfigApi),
          CONFIG_KEY(Bioconductor, "destination of the bioconductor class", kConfigApi),
          CONFIG_KEY(PyPI, "destination of the pypi class", kConfigApi),
          CONFIG_KEY(VSX, "destination of the vsx class", kConfigApi),
          CONFIG_KEY(Binaries, "destination of the binaries class", kConfigApi),
          CONFIG_KEY(Metrics, "destination of the metrics class", kConfigApi),
          CONFIG_KEY(Launcher, "destination of the launcher class", kInternal),
          CONFIG_KEY(Persistent, "destination of the persistent class", kConfigApi),
      });
  return desc;
}

const gcfgenv::StructDesc& storageAuditConfigDesc() {
  using Section = StorageAuditConfig;
  // StorageAuditConfig itself supplies the defaults these keys describe: one day for CacheTimeout
  // and false for Enabled.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "StorageAuditConfig",
      {
          CONFIG_KEY(CacheTimeout, "least time between file-system usage queries; at least one minute"),
          CONFIG_KEY(Enabled, "audit storage usage", kConfigApi),
      });
  return desc;
}

const gcfgenv::StructDesc& storageAlertConfigDesc() {
  using Section = StorageAlertConfig;
  // The documented defaults "90%" and "name" match the fallback that resolveStorageAlerts builds.
  // The struct fields themselves start empty, and the resolver reads an empty field as "take the
  // fallback".
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "StorageAlertConfig",
      {
          CONFIG_KEY(Threshold, "a percentage such as \"90%\" or a size such as \"200GB\"")
              .With(kDocumentedDefaultTag, "90%"),
          CONFIG_KEY(UIMessageType, "\"raw\", \"safe\", \"name\" or \"none\"").With(kDocumentedDefaultTag, "name"),
      });
  return desc;
}

const gcfgenv::StructDesc& storageConfigFileDesc() {
  using Section = StorageConfigFile;
  static const gcfgenv::StructDesc desc =
      gcfgenv::Struct<Section>("StorageConfigFile", {CONFIG_KEY(Location, "the directory of the class")});
  return desc;
}

const gcfgenv::StructDesc& storageConfigS3Desc() {
  using Section = StorageConfigS3;
  // The four switches are std::optional<bool>. They stay unset unless written, which lets
  // ApplyS3Defaults tell an unset key from an explicit false.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "StorageConfigS3",
      {
          CONFIG_KEY(Bucket, "bucket; required"),
          CONFIG_KEY(Prefix, "prefix of item addresses"),
          CONFIG_KEY(Profile, "AWS profile"),
          CONFIG_KEY(Region, "AWS region"),
          CONFIG_KEY(KMSKeyID, "AWS KMS key of client-side encryption"),
          CONFIG_KEY(Endpoint, "S3 service endpoint", kInternal),
          CONFIG_KEY(SkipValidation, "skip validation of the S3 settings", kInternal),
          CONFIG_KEY(DisableSSL, "plain HTTP to S3", kInternal),
          CONFIG_KEY(S3ForcePathStyle, "path-style object URLs", kInternal),
          CONFIG_KEY(EnableSharedConfig, "load the AWS shared configuration file"),
      });
  return desc;
}

const gcfgenv::StructDesc& evictionPolicyDesc() {
  using Section = EvictionPolicy;
  // MaxAge and Exceptions carry no tag, unlike most keys of the Storage and S3Storage sections.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "EvictionPolicy",
      {
          CONFIG_KEY(MaxAge, "time without access after which a file of a persistent class is stale"),
          CONFIG_KEY(Exceptions,
                     "regular expressions whose matches are never evicted unless orphaned; \"none\" means no "
                     "exceptions"),
      });
  return desc;
}

}  // namespace config
