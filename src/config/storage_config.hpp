#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/duration.hpp"
#include "services/alert/threshold.hpp"

// The sections of storage classes and their destinations.
namespace config {

// The Storage section: a destination ("file", "s3" or "postgres") per class;
// empty keys use Default.
struct StorageConfig {
  std::string Default = "file";
  std::string Cache;
  std::string Packages;
  std::string CRAN;
  std::string Bioconductor;
  std::string PyPI;
  std::string VSX;
  std::string Binaries;
  std::string Metrics;
  std::string Launcher;
  std::string Persistent;
};

// The StorageAudit section.
struct StorageAuditConfig {
  Duration CacheTimeout = Days(1);
  bool Enabled = false;
};

// A [StorageAlerts "<class>"] subsection.
struct StorageAlertConfig {
  std::string Threshold;
  std::string UIMessageType;

  // Threshold as read at resolution; disabled before.
  const alert::Threshold& ParsedThreshold() const { return threshold_; }
  void SetParsedThreshold(alert::Threshold threshold) { threshold_ = threshold; }

 private:
  alert::Threshold threshold_;
};

// A [FileStorage "<class>"] subsection.
struct StorageConfigFile {
  std::string Location;
};

// An [S3Storage "<class>"] subsection.
struct StorageConfigS3 {
  std::string Bucket;
  std::string Prefix;
  std::string Profile;
  std::string Region;
  std::string KMSKeyID;
  std::string Endpoint;
  std::optional<bool> SkipValidation;
  std::optional<bool> DisableSSL;
  std::optional<bool> S3ForcePathStyle;
  std::optional<bool> EnableSharedConfig;

  // EnableSharedConfig, false when unset.
  bool SharedConfigEnabled() const { return EnableSharedConfig.value_or(false); }
};

// An [EvictionPolicy "<class>"] subsection and its template Default_EvictionPolicy.
struct EvictionPolicy {
  Duration MaxAge;
  std::vector<std::string> Exceptions;
};

}  // namespace config
