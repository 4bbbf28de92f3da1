#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "services/alert/threshold.hpp"

// Where each storage class keeps its files, and the storage-alert thresholds.
namespace config {

class Configuration;
struct StorageConfigS3;

// One of the ten storage classes ("cache", "cran", ...), or any other text.
class StorageClass {
 public:
  explicit StorageClass(std::string name) : name_(std::move(name)) {}
  const std::string& String() const { return name_; }
  // "[Storage].CRAN" for "cran"; "Unknown" for a text that names no class.
  std::string_view Description() const;

 private:
  std::string name_;
};

// The ten storage classes ("cache", "launcher", ...), in the order their
// destinations are read.
std::vector<std::string_view> StorageClassNames();

// A destination per storage class: "file", "s3", "postgres" or "" (not chosen).
using DestMap = std::map<std::string, std::string, std::less<>>;

// Decides every storage class's destination and completes and checks the
// FileStorage and S3Storage subsections of a configuration being resolved.
class StorageSettingsEnumerator {
 public:
  // Fills the empty keys of a class's S3 subsection from the unnamed
  // [S3Storage] template; Prefix becomes the template's prefix joined with the
  // class name. EnableSharedConfig is true unless the class sets it.
  void ApplyS3Defaults(StorageConfigS3& s3, std::string_view storage_class) const;

  // Maps every class to its destination (writing it back into [Storage]),
  // creates the subsections the destinations need, checks every subsection,
  // and drops the unnamed [S3Storage] template.
  core::Status Validate();

 private:
  friend StorageSettingsEnumerator StorageConfigurations(Configuration& config);
  explicit StorageSettingsEnumerator(Configuration& config);

  void addS3(std::string_view storage_class);
  void addFile(std::string_view storage_class);

  Configuration* cfg_;
  std::map<std::string, std::string, std::less<>> defaults_;  // class -> default directory
};

StorageSettingsEnumerator StorageConfigurations(Configuration& config);

// A StorageAlerts threshold: "0" or "0%" disabled, "85.5%" a fraction, "200GB"
// a size (1024-based, any case).
core::Result<alert::Threshold> parseStorageAlertsThreshold(std::string_view storage_class, std::string_view text);

// Completes the StorageAlerts map: a "default" entry (90%, "name", overridden by
// the unnamed section) and one entry per storage class.
core::Status resolveStorageAlerts(Configuration& config);

// The class's resolved threshold; disabled for a name that has no entry.
alert::Threshold StorageAuditAlertThreshold(const Configuration& config, std::string_view storage_class);

}  // namespace config
