/*
 * Creates and refreshes the runtime manifest settings of each package source.
 * ResolveManifestSettings and ResolveDistrosSettings build a ReloadableSettings for each section
 * from the configuration, attach it to the section and derive its manifest URL. Later,
 * UpdateReloadableManifestConfigs calls refresh for six sections. Each refresh copies that
 * section's values, runs its own list of steps against the newly published configuration, and
 * stores the result in one write. ReloadableSettings guards its values with a shared mutex:
 * readers take a shared lock and get a copy, and writers take a unique lock. For a file: manifest
 * URL, the offline hash is recomputed from the directory, schema version, type and force-major
 * version.
 */
#include "config/manifest_settings.hpp"

#include <array>
#include <filesystem>
#include <vector>

#include "config/configuration.hpp"
#include "core/text.hpp"
#include "internal/directories.hpp"
#include "locations/distros_url.hpp"
#include "locations/manifest_url.hpp"
#include "slog/line_logger.hpp"
#include "util/redact.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

// Pairs a manifest type name with the suffix its manifest URL adds to the common root.
struct ManifestTypeRow {
  std::string_view name;
  std::string_view suffix;
};

// The sources with the suffix their manifest URL adds to Manifest.URL; the
// built-in default of each is that root followed by the suffix.
constexpr std::array<ManifestTypeRow, 6> kManifestTypes{{
    {"CRAN", "/manifest"},
    {"Bioconductor", "/bioc/manifest"},
    {"PyPI", "/pypi/manifest"},
    {"OpenVSX", "/openvsx/v1"},
    {"Vulns", ""},
    {"Distros", ""},
}};

// Removes at most one trailing slash, so "a//" becomes "a/" and "a" is left as it is.
std::string trimOneSlash(std::string_view url) {
  if (url.ends_with('/')) {
    url.remove_suffix(1);
  }
  return std::string(url);
}

// Parses a URL in request form: absolute, or an absolute path.
core::Result<util::URL> parseRequestURI(std::string_view text) {
  if (text.empty()) {
    return core::fail("parse \"\": empty url");
  }
  CORE_ASSIGN_OR_RETURN(util::URL url, util::URL::Parse(text));
  // A URL with no scheme passes only as an absolute path: "/srv/m" is accepted, "srv/m" fails;
  // credentials are redacted before the text goes into the error.
  if (url.Scheme().empty() && !url.Path().starts_with('/')) {
    return core::fail("parse {}: invalid URI for request", core::quote(util::RedactURLCredentials(text)));
  }
  return url;
}

void printLine(const std::string& line) { slog::StandardLineLogger().Print(line); }

// The settings a refresh reads from one section of the newly read configuration.
struct RefreshSource {
  std::string_view section;  // "CRAN", "Vulnerabilities", ...
  std::string_view type;     // the manifest type: "CRAN", "Vulns", ...
  const ConfigBlock& block;
  // Each pointer defaults to null; refresh dereferences a pointer only for a step that reads it,
  // so every source must set the pointers its step list needs (OpenVSX and Distros set none).
  const std::string* limitMinorVersion = nullptr;
  const DateString* manifestPinned = nullptr;
  const std::string* schemaVersion = nullptr;
  const std::int64_t* forceMajorVersion = nullptr;
  const bool* futureMigrator = nullptr;
};

// The steps refresh can run; their order in a step list matters, as kManifest must come before
// kManifestURL.
enum class Step { kLimitMinorVersion, kManifest, kPin, kManifestURL, kSchemaVersion, kForceMajor, kFutureMigrator, kOfflineHash };

// The manifest URL a source uses: derived from the Manifest.URL root while
// the section keeps its built-in default, else the section's own; checked.
core::Result<std::string> effectiveManifestURL(const Configuration& config, std::string_view name,
                                               const ConfigBlock& block, std::string_view root) {
  // This is the URL the section itself holds, which may still be its built-in default.
  const std::string internal = block.getInternalManifestURL();
  const auto row = std::ranges::find(kManifestTypes, name, &ManifestTypeRow::name);
  if (row == kManifestTypes.end()) {
    return core::fail("unknown manifest type: {}", name);
  }
  // For example, a CRAN section still holding DefaultManifestURL("/manifest") gets
  // DeriveManifestURL(root, "/manifest"); any other value the user set is kept as it is.
  const std::string value =
      internal == DefaultManifestURL(row->suffix) ? locations::DeriveManifestURL(root, row->suffix) : internal;
  // For a file: URL this check may create the directory, so it runs before the second parse.
  CORE_TRY(checkManifestUrl(config, name, value));
  if (auto parsed = util::URL::Parse(value); !parsed) {
    return core::fail(
        core::wrapf(parsed.error(), "Unable to update {}.ManifestURL via SIGHUP: {}", name, parsed.error()));
  }
  return value;
}

// Runs the steps in order on a copy of the values, then stores it; a step that
// fails logs and keeps the old value.
void refresh(const std::shared_ptr<ReloadableSettings>& target, const Configuration& published,
             const RefreshSource& source, std::initializer_list<Step> steps) {
  // Until a Resolve function has attached the settings there is nothing to refresh.
  if (target == nullptr) {
    return;  // not resolved yet
  }
  // Each step works on this copy, so a step that fails leaves its field as it was and readers see
  // nothing until Store.
  ManifestValues settings = target->Values();
  bool rehash = false;
  const slog::Logger log = slog::Default();
  for (const Step step : steps) {
    switch (step) {
      case Step::kLimitMinorVersion: {
        auto parsed = version::ParseNewManifestVersion(*source.limitMinorVersion);
        if (!parsed) {
          log.Error(fmt::format("Unable to update {}.LimitMinorVersion via SIGHUP", source.section), "error",
                    parsed.error().message());
        } else if (!parsed->Equals(settings.LimitMinorVersion)) {
          printLine(fmt::format("Updating {}.LimitMinorVersion to {}", source.section, *source.limitMinorVersion));
          settings.LimitMinorVersion = *std::move(parsed);
        }
        break;
      }
      case Step::kManifest:
        // The root URL and credentials are overwritten on every refresh, with no comparison and no
        // log line; the kManifestURL step that follows derives from this new URL.
        settings.URL = published.Manifest.URL;
        settings.User = published.Manifest.User;
        settings.Password = published.Manifest.Password.TryDecrypt(published.KeySource().Value().get());
        break;
      case Step::kPin:
        // A pin is checked only when its text differs; an invalid date is logged and the old pin
        // is kept.
        if (source.manifestPinned->value != settings.Pin.value) {
          if (!source.manifestPinned->ToDate()) {
            log.Error(fmt::format("Unable to update {0}.ManifestPinned setting; {0}.ManifestPinned must be a valid "
                                  "date in YYYY-MM-DD format",
                                  source.section),
                      "value", source.manifestPinned->value);
          } else {
            printLine(fmt::format("Updating {}.ManifestPinned to {}", source.section, source.manifestPinned->value));
            settings.Pin = *source.manifestPinned;
          }
        }
        break;
      case Step::kManifestURL:
        // This passes settings.URL, which an earlier kManifest step in the same list has already
        // set to the new root.
        if (auto url = effectiveManifestURL(published, source.type, source.block, settings.URL); !url) {
          log.Error(fmt::format("Unable to update {}.ManifestURL via SIGHUP", source.section), "error",
                    url.error().message());
        } else {
          settings.ManifestURL = *std::move(url);
          // Each successful URL step asks for a rehash and logs, even when the URL did not change;
          // the log line names source.type, such as "Vulns", and not the section.
          rehash = true;
          printLine(fmt::format("Updating {}.ManifestURL to {}", source.type,
                                util::RedactURLCredentials(trimOneSlash(settings.ManifestURL))));
        }
        break;
      case Step::kSchemaVersion:
        if (*source.schemaVersion != settings.SchemaVersion) {
          printLine(fmt::format("Updating {}.SchemaVersion to {}.", source.section, *source.schemaVersion));
          settings.SchemaVersion = *source.schemaVersion;
        }
        break;
      case Step::kForceMajor:
        if (*source.forceMajorVersion != settings.ForceMajorVersion) {
          printLine(fmt::format("Updating {}.ForceMajorVersion to {}.", source.section, *source.forceMajorVersion));
          settings.ForceMajorVersion = *source.forceMajorVersion;
        }
        break;
      case Step::kFutureMigrator:
        if (*source.futureMigrator != settings.FutureMigrator) {
          printLine(fmt::format("Updating {}.FutureMigrator to {}.", source.section, *source.futureMigrator));
          settings.FutureMigrator = *source.futureMigrator;
        }
        break;
      // This forces a rehash even when no URL step succeeded, so that schema or force-major
      // changes reach the offline hash.
      case Step::kOfflineHash: rehash = true; break;
    }
  }
  // The values are written in one step under the unique lock, so readers see either the whole old
  // set or the whole new set.
  target->Store(std::move(settings));
  if (rehash) {
    // The rehash runs after Store because UpdateOfflineHash reads the stored values through
    // Values().
    target->UpdateOfflineHash();
  }
}

// CRAN and Bioconductor share this full list of steps.
constexpr std::initializer_list<Step> kRSourceSteps = {Step::kLimitMinorVersion, Step::kManifest,
                                                       Step::kPin,               Step::kManifestURL,
                                                       Step::kSchemaVersion,     Step::kForceMajor,
                                                       Step::kFutureMigrator,    Step::kOfflineHash};

// A parse failure is wrapped with the section name in front of LimitMinorVersion.
core::Result<version::ManifestVersion> limitMinor(const std::string& text, std::string_view section) {
  auto parsed = version::ParseNewManifestVersion(text);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "{}.LimitMinorVersion: {}", section, parsed.error()));
  }
  return parsed;
}

// The values every source's runtime settings start from.
ManifestValues manifestRoot(const Configuration& config, std::string_view type) {
  // ManifestType is later used to find the kManifestTypes row and to build the offline layout.
  return {.URL = config.Manifest.URL,
          .User = config.Manifest.User,
          .Password = config.Manifest.Password.TryDecrypt(config.KeySource().Value().get()),
          .ManifestType = std::string(type)};
}

// CRAN and Bioconductor hold the same version settings.
template <class RSection>
core::Result<ManifestValues> rSourceValues(const Configuration& config, const RSection& section,
                                           std::string_view type) {
  ManifestValues values = manifestRoot(config, type);
  values.SchemaVersion = section.SchemaVersion;
  values.ForceMajorVersion = section.ForceMajorVersion;
  // A bad LimitMinorVersion fails the whole section before any settings are installed.
  CORE_ASSIGN_OR_RETURN(values.LimitMinorVersion, limitMinor(section.LimitMinorVersion, type));
  values.FutureMigrator = section.FutureMigrator;
  values.Pin = section.ManifestPinned;
  return values;
}

// Gives the section new runtime settings and derives their manifest URL.
core::Status installSettings(const Configuration& config, ManifestSection& section, ManifestValues values) {
  // The type is copied first because values is moved into the new settings on the next line.
  const std::string type = values.ManifestType;
  auto settings = std::make_shared<ReloadableSettings>(std::move(values));
  // The settings are attached before the URL is checked, so they stay attached even when the check
  // fails.
  section.setReloadableSettings(settings);
  return settings->ValidateAndParseManifestURL(config, type, section);
}

}  // namespace

ManifestValues ReloadableSettings::Values() const {
  // The copy is made under the shared lock, so the caller can use it after the lock is released.
  const std::shared_lock lock(mutex_);
  return values_;
}

void ReloadableSettings::Store(ManifestValues values) {
  const std::unique_lock lock(mutex_);
  values_ = std::move(values);
}

std::string ReloadableSettings::GetManifestURL() const {
  const std::shared_lock lock(mutex_);
  // The URL is returned without one trailing slash; the stored value keeps it.
  return trimOneSlash(values_.ManifestURL);
}

std::string ReloadableSettings::GetServerRootURL() const { return locations::ServerRootURL(GetManifestURL()); }

std::string ReloadableSettings::ManifestPath() const {
  const std::shared_lock lock(mutex_);
  // The schema version is joined with exactly one slash, e.g. "x/" with "v1" gives "x/v1".
  return trimOneSlash(values_.ManifestURL) + "/" + values_.SchemaVersion;
}

core::Status ReloadableSettings::ValidateAndParseManifestURL(const Configuration& config, std::string_view name,
                                                             const ConfigBlock& block) {
  // Values() takes its shared lock and releases it before the unique lock below is taken; holding
  // it would deadlock on the non-recursive mutex.
  CORE_ASSIGN_OR_RETURN(std::string url, effectiveManifestURL(config, name, block, Values().URL));
  {
    const std::unique_lock lock(mutex_);
    values_.ManifestURL = std::move(url);
  }
  // This runs outside the lock because UpdateOfflineHash reads the values through Values().
  UpdateOfflineHash();
  return {};
}

void ReloadableSettings::UpdateOfflineHash() {
  const ManifestValues values = Values();
  const auto parsed = util::URL::Parse(values.ManifestURL);
  // For a non-file URL, or one that does not parse, the hash is left as it is.
  if (!parsed || parsed->Scheme() != "file") {
    return;
  }
  offlineHash_.Update(locations::OfflineLayout{.directory = parsed->Path(),
                                               .schemaVersion = values.SchemaVersion,
                                               .manifestType = values.ManifestType,
                                               .forceMajorVersion = values.ForceMajorVersion},
                      util::RedactURLCredentials(values.ManifestURL));
}

std::string ManifestSection::GetManifestURL() const {
  // Before any settings are attached, this falls back to the URL the section itself holds.
  return reloadable_ != nullptr ? reloadable_->GetManifestURL() : getInternalManifestURL();
}

// Unlike GetManifestURL, this dereferences reloadable_ with no check, so settings must be attached
// first.
std::string ManifestSection::GetServerRootURL() const { return reloadable_->GetServerRootURL(); }

core::Status checkManifestUrl(const Configuration& config, std::string_view name, std::string_view url) {
  auto parsed = parseRequestURI(url);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "error parsing `{}.ManifestURL`: {}", name, parsed.error()));
  }
  const slog::Logger log = slog::Default();
  // An http URL is accepted and only logged as a warning.
  if (parsed->Scheme() == "http") {
    log.Warn("ManifestURL is configured with an insecure address.", "manifest_type", name, "url",
             util::RedactURLCredentials(url));
  } else if (parsed->Scheme() == "file") {
    const std::string path = parsed->Path();
    log.Info("Configured to serve manifest data from a directory. Checking path.", "manifest_type", name, "path",
             path);
    std::error_code ec;
    // The error_code overload reports problems through ec instead of throwing.
    const fs::file_status status = fs::status(path, ec);
    // A missing directory is created with owner-only permissions; if that fails, it is logged and
    // the check still succeeds.
    if (status.type() == fs::file_type::not_found) {
      log.Warn("Assuming offline mode and creating path that did not exist. You may need to run the offline "
               "downloader to use this feature.",
               "path", path, "manifest_type", name);
      if (const core::Status made = createDataDirectory(config, name, path, fs::perms::owner_all); !made) {
        log.Warn("Could not create manifest directory; this manifest type will be unavailable until the path exists.",
                 "path", path, "manifest_type", name, "error", made.error().message());
      }
    } else if (ec) {
      return core::fail("stat {}: {}", path, ec.message());
    }
  }
  return {};
}

// Each default comes from a default-constructed section, so it always matches the in-class
// initializer.
std::string CranConfig::GetDefaultManifestURL() const { return CranConfig{}.ManifestURL; }
std::string BiocConfig::GetDefaultManifestURL() const { return BiocConfig{}.ManifestURL; }
std::string PyPIConfig::GetDefaultManifestURL() const { return PyPIConfig{}.ManifestURL; }
// The suffix is the same as the OpenVSX row of kManifestTypes, so the URL-derivation test at the
// top compares like with like.
std::string OpenVSXConfig::GetDefaultManifestURL() const { return DefaultManifestURL("/openvsx/v1"); }

std::string CranConfig::GetStorageType(const Configuration& config) const { return config.Storage.CRAN; }
std::string BiocConfig::GetStorageType(const Configuration& config) const { return config.Storage.Bioconductor; }
std::string PyPIConfig::GetStorageType(const Configuration& config) const { return config.Storage.PyPI; }
std::string OpenVSXConfig::GetStorageType(const Configuration& config) const { return config.Storage.VSX; }

void CranConfig::updateReloadableConfig(const Configuration& published) const {
  // The accessor may return null before resolution, which refresh handles by returning at once.
  refresh(ReloadableSettings(), published,
          {.section = "CRAN",
           .type = "CRAN",
           .block = published.CRAN,
           .limitMinorVersion = &published.CRAN.LimitMinorVersion,
           .manifestPinned = &published.CRAN.ManifestPinned,
           .schemaVersion = &published.CRAN.SchemaVersion,
           .forceMajorVersion = &published.CRAN.ForceMajorVersion,
           .futureMigrator = &published.CRAN.FutureMigrator},
          kRSourceSteps);
}

void BiocConfig::updateReloadableConfig(const Configuration& published) const {
  refresh(ReloadableSettings(), published,
          {.section = "Bioconductor",
           .type = "Bioconductor",
           .block = published.Bioconductor,
           .limitMinorVersion = &published.Bioconductor.LimitMinorVersion,
           .manifestPinned = &published.Bioconductor.ManifestPinned,
           .schemaVersion = &published.Bioconductor.SchemaVersion,
           .forceMajorVersion = &published.Bioconductor.ForceMajorVersion,
           .futureMigrator = &published.Bioconductor.FutureMigrator},
          kRSourceSteps);
}

void PyPIConfig::updateReloadableConfig(const Configuration& published) const {
  // PyPI has no LimitMinorVersion or FutureMigrator step, and its pin step runs after the version
  // steps.
  refresh(ReloadableSettings(), published,
          {.section = "PyPI",
           .type = "PyPI",
           .block = published.PyPI,
           .manifestPinned = &published.PyPI.ManifestPinned,
           .schemaVersion = &published.PyPI.SchemaVersion,
           .forceMajorVersion = &published.PyPI.ForceMajorVersion},
          {Step::kManifest, Step::kManifestURL, Step::kSchemaVersion, Step::kForceMajor, Step::kPin,
           Step::kOfflineHash});
}

void VulnsConfig::updateReloadableConfig(const Configuration& published) const {
  // Vulnerabilities has no pin or offline-hash step; a successful URL step still sets rehash.
  refresh(ReloadableSettings(), published,
          {.section = "Vulnerabilities",
           .type = "Vulns",
           .block = published.Vulnerabilities,
           .schemaVersion = &published.Vulnerabilities.SchemaVersion,
           .forceMajorVersion = &published.Vulnerabilities.ForceMajorVersion},
          {Step::kManifest, Step::kManifestURL, Step::kSchemaVersion, Step::kForceMajor});
}

void OpenVSXConfig::updateReloadableConfig(const Configuration& published) const {
  // Only the root and the URL are refreshed, so the source needs no value pointers.
  refresh(ReloadableSettings(), published, {.section = "OpenVSX", .type = "OpenVSX", .block = published.OpenVSX},
          {Step::kManifest, Step::kManifestURL});
}

void DistrosConfig::updateReloadableConfig(const Configuration& published) const {
  refresh(ReloadableSettings(), published, {.section = "Distros", .type = "Distros", .block = published.Distros},
          {Step::kManifest, Step::kManifestURL});
}

core::Result<std::string> DistrosConfig::GetDistrosManifestURL() const {
  const std::string manifest = GetManifestURL();
  // A file URL is extended as a path; any other URL goes through GetDistrosURL, using the
  // section's Version.
  if (manifest.starts_with("file://")) {
    return locations::JoinFileURL(manifest, {"distros", Version, "distros.json"});
  }
  return locations::GetDistrosURL(manifest, Version);
}

core::Result<std::string> SystemReqsConfig::GetManifestURL() const {
  // The root comes from the settings shared with CRAN, set in ResolveDistrosSettings.
  const std::string root = reloadable_->GetServerRootURL();
  if (root.starts_with("file://")) {
    return locations::JoinFileURL(root, {"sysreqs", SystemReqsSchemaVersion});
  }
  CORE_ASSIGN_OR_RETURN(const util::URL url, util::URL::Parse(root));
  // JoinPath appends the two segments to the parsed root URL.
  return url.JoinPath({"sysreqs", SystemReqsSchemaVersion}).String();
}

void Configuration::UpdateReloadableManifestConfigs() const {
  CRAN.updateReloadableConfig(*this);
  Bioconductor.updateReloadableConfig(*this);
  PyPI.updateReloadableConfig(*this);
  Vulnerabilities.updateReloadableConfig(*this);
  OpenVSX.updateReloadableConfig(*this);
  Distros.updateReloadableConfig(*this);
}

// This must run before ResolveDistrosSettings, which takes CRAN's settings for the system
// requirements; the first failure stops the sections after it.
core::Status ResolveManifestSettings(Configuration& config) {
  CORE_ASSIGN_OR_RETURN(ManifestValues cran, rSourceValues(config, config.CRAN, "CRAN"));
  CORE_TRY(installSettings(config, config.CRAN, std::move(cran)));

  ManifestValues vulns = manifestRoot(config, "Vulns");
  vulns.SchemaVersion = config.Vulnerabilities.SchemaVersion;
  vulns.ForceMajorVersion = config.Vulnerabilities.ForceMajorVersion;
  CORE_TRY(installSettings(config, config.Vulnerabilities, std::move(vulns)));

  CORE_ASSIGN_OR_RETURN(ManifestValues bioc, rSourceValues(config, config.Bioconductor, "Bioconductor"));
  CORE_TRY(installSettings(config, config.Bioconductor, std::move(bioc)));

  ManifestValues pypi = manifestRoot(config, "PyPI");
  pypi.SchemaVersion = config.PyPI.SchemaVersion;
  pypi.ForceMajorVersion = config.PyPI.ForceMajorVersion;
  pypi.Pin = config.PyPI.ManifestPinned;
  CORE_TRY(installSettings(config, config.PyPI, std::move(pypi)));

  // OpenVSX gets only the common root values, with no version fields.
  return installSettings(config, config.OpenVSX, manifestRoot(config, "OpenVSX"));
}

core::Status ResolveDistrosSettings(Configuration& config) {
  CORE_TRY(installSettings(config, config.Distros, manifestRoot(config, "Distros")));
  // The URL is built only to check it and is then discarded.
  if (auto distros_url = config.Distros.GetDistrosManifestURL(); !distros_url) {
    return core::fail(core::wrapf(distros_url.error(), "error getting distros manifest URL: {}", distros_url.error()));
  }
  // The pointer is shared with CRAN, not copied, so later CRAN refreshes also change the
  // system-requirements URL.
  config.SystemRequirements.setReloadable(config.CRAN.ReloadableSettings());
  if (auto sysreqs_url = config.SystemRequirements.GetManifestURL(); !sysreqs_url) {
    return core::fail(core::wrapf(sysreqs_url.error(), "error getting system requirements manifest URL: {}",
                                  sysreqs_url.error()));
  }
  return {};
}

}  // namespace config
