/*
 * Decides where each of the ten storage classes keeps its files, and resolves each class's
 * storage-alert threshold. The kStorageClasses table drives everything: each row gives a class
 * name, the description of its [Storage] key and a member pointer to that key.
 * StorageConfigurations builds an enumerator that precomputes every class's directory under
 * Server.DataDir. Validate then lower-cases and collects the destinations, fills in implicit ones,
 * creates missing FileStorage and S3Storage subsections, and writes the choices back. It also
 * checks every subsection against its class, using the unnamed S3Storage entry as a template and
 * then erasing it. resolveStorageAlerts separately completes the StorageAlerts map with parsed
 * thresholds.
 */
#include "config/storage_destinations.hpp"

#include <array>
#include <charconv>
#include <filesystem>
#include <vector>

#include <absl/strings/ascii.h>
#include <absl/strings/str_join.h>

#include "config/configuration.hpp"
#include "config/size.hpp"
#include "core/text.hpp"
#include "slog/logger.hpp"
#include "util/join.hpp"

namespace config {
namespace {

// key points at the StorageConfig string that holds this class's destination. This lets the loops
// read and write any class's key the same way.
struct StorageClassRow {
  std::string_view name;
  std::string_view description;
  std::string StorageConfig::*key;
};

// In the order the destinations are read.
constexpr std::array<StorageClassRow, 10> kStorageClasses{{
    {"cache", "[Storage].Cache", &StorageConfig::Cache},
    {"launcher", "[Storage].Launcher", &StorageConfig::Launcher},
    {"metrics", "[Storage].Metrics", &StorageConfig::Metrics},
    {"packages", "[Storage].Packages", &StorageConfig::Packages},
    {"cran", "[Storage].CRAN", &StorageConfig::CRAN},
    {"bioconductor", "[Storage].Bioconductor", &StorageConfig::Bioconductor},
    {"binaries", "[Storage].Binaries", &StorageConfig::Binaries},
    {"pypi", "[Storage].PyPI", &StorageConfig::PyPI},
    {"vsx", "[Storage].VSX", &StorageConfig::VSX},
    {"persistent", "[Storage].Persistent", &StorageConfig::Persistent},
}};

// Searches all ten rows in order and returns nullptr for any other name, including "" and
// "default".
const StorageClassRow* findClass(std::string_view name) {
  for (const StorageClassRow& row : kStorageClasses) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

// key is a reference into config.Storage, so lower-casing rewrites the configured value itself,
// e.g. "S3" becomes "s3". An empty key is kept as "" so that Validate can choose the destination
// later.
core::Status validateAndMapDestination(std::string& key, const StorageClassRow& row, DestMap& dests) {
  key = core::to_lower(key);
  if (key.empty() || key == "file" || key == "s3" || key == "postgres") {
    dests[std::string(row.name)] = key;
    return {};
  }
  return core::fail("Invalid storage setting '{}' for '{}'", key, row.description);
}

// A disabled launcher gets no entry at all, so validateClass later rejects any subsection named
// "launcher". CORE_TRY stops at the first bad destination, leaving earlier keys already
// lower-cased.
core::Result<DestMap> getDestMap(Configuration& config) {
  DestMap dests;
  for (const StorageClassRow& row : kStorageClasses) {
    if (row.name == "launcher" && config.Launcher.Disabled) {
      continue;
    }
    CORE_TRY(validateAndMapDestination(config.Storage.*row.key, row, dests));
  }
  return dests;
}

// Fails in two ways: the name is absent (an unknown class or a disabled launcher), or the class
// chose another destination, whose name goes into the message.
core::Status validateClass(const DestMap& dests, std::string_view kind, std::string_view expected,
                           std::string_view name) {
  const auto it = dests.find(name);
  if (it == dests.end()) {
    return core::fail("Invalid '{}' storage configuration section '{}'", kind, name);
  }
  if (it->second != expected) {
    return core::fail("Invalid '{}' storage configuration section '{}'. Expected the '{}' destination for this "
                      "storage class.",
                      kind, name, it->second);
  }
  return {};
}

// Strips only leading and trailing slashes: "//c/x//" gives "c/x". An empty or all-slash text
// gives "".
std::string trimSlashes(std::string_view text) {
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of('/') - first + 1));
}

}  // namespace

// The names come back in table order (cache, launcher, metrics, ...), not sorted.
std::vector<std::string_view> StorageClassNames() {
  std::vector<std::string_view> names;
  for (const StorageClassRow& row : kStorageClasses) {
    names.push_back(row.name);
  }
  return names;
}

std::string_view StorageClass::Description() const {
  const StorageClassRow* row = findClass(name_);
  return row != nullptr ? row->description : "Unknown";
}

// Each default is DataDir joined with the class name: "/data" and "cran" give "/data/cran". The
// disabled-launcher skip mirrors getDestMap.
StorageSettingsEnumerator::StorageSettingsEnumerator(Configuration& config) : cfg_(&config) {
  for (const StorageClassRow& row : kStorageClasses) {
    if (row.name == "launcher" && config.Launcher.Disabled) {
      continue;
    }
    defaults_.emplace(row.name, (std::filesystem::path(config.Server.DataDir) / row.name).string());
  }
}

StorageSettingsEnumerator StorageConfigurations(Configuration& config) { return StorageSettingsEnumerator(config); }

// The template is a copy of the unnamed S3Storage entry, or an empty one if there is none. Setting
// templ.EnableSharedConfig to true means a class gets true unless it set the key itself, whatever
// the template says. A second call on the same subsection adds nothing, because Prefix is no
// longer empty. Its other keys are filled only when empty or unset.
void StorageSettingsEnumerator::ApplyS3Defaults(StorageConfigS3& s3, std::string_view storage_class) const {
  StorageConfigS3 templ;
  if (const auto it = cfg_->S3Storage.find(""); it != cfg_->S3Storage.end()) {
    templ = it->second;
  }
  templ.EnableSharedConfig = true;
  if (s3.Prefix.empty()) {
    // With template prefix "root" and class "pypi" this gives "root/pypi". With an empty template
    // prefix it gives just "pypi".
    s3.Prefix = util::NotEmptyJoin({templ.Prefix, std::string(storage_class)}, "/");
  }
  for (std::string StorageConfigS3::*key : {&StorageConfigS3::Bucket, &StorageConfigS3::Region,
                                            &StorageConfigS3::Profile, &StorageConfigS3::Endpoint,
                                            &StorageConfigS3::KMSKeyID}) {
    if ((s3.*key).empty()) {
      s3.*key = templ.*key;
    }
  }
  // Only a missing value is filled, so an explicit false in the class subsection survives the
  // template's value.
  for (std::optional<bool> StorageConfigS3::*key :
       {&StorageConfigS3::EnableSharedConfig, &StorageConfigS3::DisableSSL, &StorageConfigS3::S3ForcePathStyle,
        &StorageConfigS3::SkipValidation}) {
    if (!(s3.*key).has_value()) {
      s3.*key = templ.*key;
    }
  }
}

// A subsection that already exists is left alone here. It receives its defaults later, in
// Validate's subsection loop.
void StorageSettingsEnumerator::addS3(std::string_view storage_class) {
  if (cfg_->S3Storage.contains(std::string(storage_class))) {
    return;
  }
  StorageConfigS3 s3;
  ApplyS3Defaults(s3, storage_class);
  cfg_->S3Storage.emplace(storage_class, std::move(s3));
}

// The launcher is never passed here while disabled, because it then has no entry in dests. The
// empty Location therefore covers only a class with no default directory.
void StorageSettingsEnumerator::addFile(std::string_view storage_class) {
  if (cfg_->FileStorage.contains(std::string(storage_class))) {
    return;
  }
  const auto it = defaults_.find(storage_class);
  cfg_->FileStorage.emplace(storage_class,
                            StorageConfigFile{.Location = it != defaults_.end() ? it->second : std::string()});
}

core::Status StorageSettingsEnumerator::Validate() {
  CORE_ASSIGN_OR_RETURN(DestMap dests, getDestMap(*cfg_));
  // Storage.Default is lower-cased only for the comparisons below, and the field itself keeps its
  // original spelling.
  const std::string default_dest = core::to_lower(cfg_->Storage.Default);

  // explicit_set records whether any class named "s3" or "file". The warning fires only when
  // explicit and implicit classes are mixed, so an all-default configuration stays quiet.
  bool explicit_set = false;
  std::vector<std::string> implicit;
  // dest is a reference, so the choices made for implicit classes land in dests and are written
  // back below. "postgres" matches no branch and gets no subsection.
  for (auto& [name, dest] : dests) {
    if (dest == "s3") {
      addS3(name);
      explicit_set = true;
    } else if (dest == "file") {
      addFile(name);
      explicit_set = true;
    } else if (dest.empty()) {
      implicit.push_back(name);
      // An existing subsection decides before Default does. A class that has only an S3Storage
      // section becomes "s3" even when Default is "file".
      if (cfg_->FileStorage.contains(name)) {
        dest = "file";
      } else if (cfg_->S3Storage.contains(name)) {
        dest = "s3";
      } else if (default_dest == "s3") {
        dest = "s3";
        addS3(name);
      } else if (default_dest == "file") {
        dest = "file";
        addFile(name);
      } else {
        // This is reached only when some class is implicit. A "postgres" Default therefore passes
        // as long as every class names its own destination.
        return core::fail("invalid [Storage].Default option \"{}\", must be either \"s3\" or \"file\"",
                          default_dest);
      }
    }
  }
  if (explicit_set && !implicit.empty()) {
    slog::Default().Warn("Storage classes have been implicitly set to use the default storage location", "default",
                         default_dest, "classes", absl::StrJoin(implicit, ", "));
  }
  // A class missing from dests (the disabled launcher) keeps its configured key unchanged.
  for (const StorageClassRow& row : kStorageClasses) {
    if (const auto it = dests.find(row.name); it != dests.end()) {
      cfg_->Storage.*row.key = it->second;
    }
  }

  // Every FileStorage entry, including ones written by the user, must belong to a class whose
  // destination is "file".
  for (const auto& [name, file] : cfg_->FileStorage) {
    CORE_TRY(validateClass(dests, "FileStorage", "file", name));
  }
  // The unnamed template belongs to no class and is skipped here. It is erased only after every
  // check passes, so a failed Validate leaves it in place.
  for (auto& [name, s3] : cfg_->S3Storage) {
    if (name.empty()) {
      continue;
    }
    CORE_TRY(validateClass(dests, "S3Storage", "s3", name));
    ApplyS3Defaults(s3, name);
    // The bucket may come from the class or from the template. Text that is only whitespace counts
    // as missing.
    if (core::trim_space(s3.Bucket).empty()) {
      return core::fail(
          "Either the [S3] or [S3Storage \"{}\"] configuration section must contain a \"Bucket\" setting", name);
    }
    if (s3.Bucket.find('/') != std::string::npos) {
      return core::fail(
          "The \"Bucket\" setting in either the [S3] or [S3Storage \"{}\"] configuration section cannot contain "
          "slashes.",
          name);
    }
    // Trimming happens after the defaults are applied, so a prefix joined from the template is
    // trimmed as well.
    s3.Prefix = trimSlashes(s3.Prefix);
  }
  cfg_->S3Storage.erase("");
  return {};
}

core::Result<alert::Threshold> parseStorageAlertsThreshold(std::string_view storage_class, std::string_view text) {
  // "0", and any text that parses to zero ("0%", "0gb"), yields a default-constructed Threshold,
  // which the tests read as kDisabled.
  if (text == "0") {
    return alert::Threshold{};
  }
  if (text.ends_with('%')) {
    const std::string_view number = text.substr(0, text.size() - 1);
    double value = 0;
    // Parses only the text before the '%': "85.5%" gives 85.5 and a Percent of 0.855. Leftover
    // characters such as the second '%' in "90%%" leave end short and fail. A lone "%" fails as
    // empty.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || number.empty()) {
      return core::fail("Could not parse StorageAlerts.Threshold value '{}' for class '{}'. Please use the format "
                        "'90%'.",
                        text, storage_class);
    }
    if (value == 0) {
      return alert::Threshold{};
    }
    // The accepted range is 0 up to, but not including, 100, so "100%" and "-1%" both fail.
    if (value < 0 || value >= 100) {
      return core::fail("StorageAlerts.Threshold must be between 0 and 100 for percent thresholds for class '{}'.",
                        storage_class);
    }
    return alert::Threshold{.Type = alert::ThresholdType::kPercent, .Percent = value / 100};
  }
  ByteSize size;
  // The text is upper-cased before parsing, so "200gb" is read as "200GB". The tests expect 200 <<
  // 30 bytes.
  if (!size.UnmarshalText(absl::AsciiStrToUpper(std::string(text)))) {
    return core::fail("Could not parse StorageAlerts.Threshold value '{}' for class '{}'. Please use the format "
                      "'200GB'.",
                      text, storage_class);
  }
  if (size.Bytes() == 0) {
    return alert::Threshold{};
  }
  return alert::Threshold{.Type = alert::ThresholdType::kByteSize, .ByteSize = size.Bytes()};
}

core::Status resolveStorageAlerts(Configuration& config) {
  // The built-in fallback is 90% and "name", and its parsed threshold is set directly. The unnamed
  // section may override the threshold and the message type separately. The type is lower-cased
  // and checked against the four allowed words.
  StorageAlertConfig fallback;
  fallback.Threshold = "90%";
  fallback.UIMessageType = "name";
  fallback.SetParsedThreshold(alert::Threshold{.Type = alert::ThresholdType::kPercent, .Percent = 0.9});
  if (const auto it = config.StorageAlerts.find(""); it != config.StorageAlerts.end()) {
    const StorageAlertConfig& unnamed = it->second;
    if (!unnamed.Threshold.empty()) {
      CORE_ASSIGN_OR_RETURN(const alert::Threshold threshold, parseStorageAlertsThreshold("default", unnamed.Threshold));
      fallback.Threshold = unnamed.Threshold;
      fallback.SetParsedThreshold(threshold);
    }
    if (!unnamed.UIMessageType.empty()) {
      const std::string type = core::to_lower(unnamed.UIMessageType);
      if (type != "raw" && type != "safe" && type != "name" && type != "none") {
        return core::fail("Cannot use '{}' as StorageAlerts.UIMessageType. Must be one of 'raw', 'safe', 'name', or "
                          "'none'",
                          type);
      }
      fallback.UIMessageType = type;
    }
    config.StorageAlerts.erase(it);
  }
  // This overwrites any "default" section the user wrote. In the tests, a "1GB" default is
  // replaced by the unnamed section's "80%".
  config.StorageAlerts.insert_or_assign("default", fallback);

  // Each named class must be in the class table. An empty Threshold takes the fallback's parsed
  // value but keeps its empty text. UIMessageType is always replaced by the fallback's, even when
  // the class set its own.
  for (auto& [name, alert_config] : config.StorageAlerts) {
    if (name == "default") {
      continue;
    }
    if (findClass(name) == nullptr) {
      return core::fail("Unknown storage class {} used in StorageAlerts configuration.", name);
    }
    if (alert_config.Threshold.empty()) {
      alert_config.SetParsedThreshold(fallback.ParsedThreshold());
    } else {
      CORE_ASSIGN_OR_RETURN(const alert::Threshold threshold, parseStorageAlertsThreshold(name, alert_config.Threshold));
      alert_config.SetParsedThreshold(threshold);
    }
    alert_config.UIMessageType = fallback.UIMessageType;
  }
  // try_emplace keeps existing entries and copies the fallback for every other class, including a
  // disabled launcher. The result is eleven entries: "default" plus ten classes.
  for (const StorageClassRow& row : kStorageClasses) {
    config.StorageAlerts.try_emplace(std::string(row.name), fallback);
  }
  return {};
}

// The lookup uses the exact name, so "default" also returns the fallback threshold.
alert::Threshold StorageAuditAlertThreshold(const Configuration& config, std::string_view storage_class) {
  const auto it = config.StorageAlerts.find(std::string(storage_class));
  return it != config.StorageAlerts.end() ? it->second.ParsedThreshold() : alert::Threshold{};
}

}  // namespace config
