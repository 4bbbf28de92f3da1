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
  const std::string* limitMinorVersion = nullptr;
  const DateString* manifestPinned = nullptr;
  const std::string* schemaVersion = nullptr;
  const std::int64_t* forceMajorVersion = nullptr;
  const bool* futureMigrator = nullptr;
};

enum class Step { kLimitMinorVersion, kManifest, kPin, kManifestURL, kSchemaVersion, kForceMajor, kFutureMigrator, kOfflineHash };

// Runs the steps in order; a step that fails logs and keeps the old value.
void refresh(const std::shared_ptr<ReloadableSettings>& target, const Configuration& published,
             const RefreshSource& source, std::initializer_list<Step> steps) {
  if (target == nullptr) {
    return;  // not resolved yet
  }
  ReloadableSettings& settings = *target;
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
        settings.URL = published.Manifest.URL;
        settings.User = published.Manifest.User;
        settings.Password = published.Manifest.Password.TryDecrypt(published.KeySource().Value().get());
        break;
      case Step::kPin:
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
        if (const core::Status status = settings.ValidateAndParseManifestURL(published, source.type, source.block);
            !status) {
          log.Error(fmt::format("Unable to update {}.ManifestURL via SIGHUP", source.section), "error",
                    status.error().message());
        } else {
          printLine(fmt::format("Updating {}.ManifestURL to {}", source.type,
                                util::RedactURLCredentials(source.block.GetManifestURL())));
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
      case Step::kOfflineHash: settings.UpdateOfflineHash(); break;
    }
  }
}

constexpr std::initializer_list<Step> kRSourceSteps = {Step::kLimitMinorVersion, Step::kManifest,
                                                       Step::kPin,               Step::kManifestURL,
                                                       Step::kSchemaVersion,     Step::kForceMajor,
                                                       Step::kFutureMigrator,    Step::kOfflineHash};

// New runtime settings holding a section's values as resolution found them.
std::shared_ptr<ReloadableSettings> newSettings(const Configuration& config, std::string_view type) {
  auto settings = std::make_shared<ReloadableSettings>();
  settings->ManifestType = type;
  settings->URL = config.Manifest.URL;
  settings->User = config.Manifest.User;
  settings->Password = config.Manifest.Password.TryDecrypt(config.KeySource().Value().get());
  return settings;
}

core::Result<version::ManifestVersion> limitMinor(const std::string& text, std::string_view section) {
  auto parsed = version::ParseNewManifestVersion(text);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "{}.LimitMinorVersion: {}", section, parsed.error()));
  }
  return parsed;
}

}  // namespace

std::string ReloadableSettings::GetManifestURL() const { return trimOneSlash(ManifestURL); }

std::string ReloadableSettings::GetServerRootURL() const { return locations::ServerRootURL(GetManifestURL()); }

std::string ReloadableSettings::ManifestPath() const { return GetManifestURL() + "/" + SchemaVersion; }

core::Status ReloadableSettings::ValidateAndParseManifestURL(const Configuration& config, std::string_view name,
                                                             const ConfigBlock& block) {
  const std::string internal = block.getInternalManifestURL();
  const auto row = std::ranges::find(kManifestTypes, name, &ManifestTypeRow::name);
  if (row == kManifestTypes.end()) {
    return core::fail("unknown manifest type: {}", name);
  }
  const std::string value =
      internal == DefaultManifestURL(row->suffix) ? locations::DeriveManifestURL(URL, row->suffix) : internal;
  CORE_TRY(checkManifestUrl(config, name, value));
  auto parsed = util::URL::Parse(value);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "Unable to update {}.ManifestURL via SIGHUP: {}", name,
                                  parsed.error()));
  }
  parsedManifestURL_ = *std::move(parsed);
  ManifestURL = value;
  UpdateOfflineHash();
  return {};
}

void ReloadableSettings::UpdateOfflineHash() {
  if (!parsedManifestURL_ || parsedManifestURL_->Scheme() != "file") {
    return;
  }
  offlineHash_.Update(locations::OfflineLayout{.directory = parsedManifestURL_->Path(),
                                               .schemaVersion = SchemaVersion,
                                               .manifestType = ManifestType,
                                               .forceMajorVersion = ForceMajorVersion},
                      util::RedactURLCredentials(ManifestURL));
}

std::string ManifestSection::GetManifestURL() const {
  return reloadable_ != nullptr ? reloadable_->GetManifestURL() : getInternalManifestURL();
}

std::string ManifestSection::GetServerRootURL() const { return reloadable_->GetServerRootURL(); }

core::Status checkManifestUrl(const Configuration& config, std::string_view name, std::string_view url) {
  auto parsed = parseRequestURI(url);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "error parsing `{}.ManifestURL`: {}", name, parsed.error()));
  }
  const slog::Logger log = slog::Default();
  if (parsed->Scheme() == "http") {
    log.Warn("ManifestURL is configured with an insecure address.", "manifest_type", name, "url",
             util::RedactURLCredentials(url));
  } else if (parsed->Scheme() == "file") {
    const std::string path = parsed->Path();
    log.Info("Configured to serve manifest data from a directory. Checking path.", "manifest_type", name, "path",
             path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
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

std::string CranConfig::GetDefaultManifestURL() const { return CranConfig{}.ManifestURL; }
std::string BiocConfig::GetDefaultManifestURL() const { return BiocConfig{}.ManifestURL; }
std::string PyPIConfig::GetDefaultManifestURL() const { return PyPIConfig{}.ManifestURL; }
std::string OpenVSXConfig::GetDefaultManifestURL() const { return DefaultManifestURL("/openvsx/v1"); }

std::string CranConfig::GetStorageType(const Configuration& config) const { return config.Storage.CRAN; }
std::string BiocConfig::GetStorageType(const Configuration& config) const { return config.Storage.Bioconductor; }
std::string PyPIConfig::GetStorageType(const Configuration& config) const { return config.Storage.PyPI; }
std::string OpenVSXConfig::GetStorageType(const Configuration& config) const { return config.Storage.VSX; }

void CranConfig::updateReloadableConfig(const Configuration& published) const {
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
  refresh(ReloadableSettings(), published,
          {.section = "Vulnerabilities",
           .type = "Vulns",
           .block = published.Vulnerabilities,
           .schemaVersion = &published.Vulnerabilities.SchemaVersion,
           .forceMajorVersion = &published.Vulnerabilities.ForceMajorVersion},
          {Step::kManifest, Step::kManifestURL, Step::kSchemaVersion, Step::kForceMajor});
}

void OpenVSXConfig::updateReloadableConfig(const Configuration& published) const {
  refresh(ReloadableSettings(), published, {.section = "OpenVSX", .type = "OpenVSX", .block = published.OpenVSX},
          {Step::kManifest, Step::kManifestURL});
}

void DistrosConfig::updateReloadableConfig(const Configuration& published) const {
  refresh(ReloadableSettings(), published, {.section = "Distros", .type = "Distros", .block = published.Distros},
          {Step::kManifest, Step::kManifestURL});
}

core::Result<std::string> DistrosConfig::GetDistrosManifestURL() const {
  const std::string manifest = GetManifestURL();
  if (manifest.starts_with("file://")) {
    return locations::JoinFileURL(manifest, {"distros", Version, "distros.json"});
  }
  return locations::GetDistrosURL(manifest, Version);
}

core::Result<std::string> SystemReqsConfig::GetManifestURL() const {
  const std::string root = reloadable_->GetServerRootURL();
  if (root.starts_with("file://")) {
    return locations::JoinFileURL(root, {"sysreqs", SystemReqsSchemaVersion});
  }
  CORE_ASSIGN_OR_RETURN(const util::URL url, util::URL::Parse(root));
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

core::Status ResolveManifestSettings(Configuration& config) {
  auto cran = newSettings(config, "CRAN");
  cran->SchemaVersion = config.CRAN.SchemaVersion;
  cran->ForceMajorVersion = config.CRAN.ForceMajorVersion;
  CORE_ASSIGN_OR_RETURN(cran->LimitMinorVersion, limitMinor(config.CRAN.LimitMinorVersion, "CRAN"));
  cran->FutureMigrator = config.CRAN.FutureMigrator;
  cran->Pin = config.CRAN.ManifestPinned;
  config.CRAN.setReloadableSettings(cran);
  config.SystemRequirements.setReloadable(cran);
  CORE_TRY(cran->ValidateAndParseManifestURL(config, "CRAN", config.CRAN));

  auto vulns = newSettings(config, "Vulns");
  vulns->SchemaVersion = config.Vulnerabilities.SchemaVersion;
  vulns->ForceMajorVersion = config.Vulnerabilities.ForceMajorVersion;
  config.Vulnerabilities.setReloadableSettings(vulns);
  CORE_TRY(vulns->ValidateAndParseManifestURL(config, "Vulns", config.Vulnerabilities));

  auto bioc = newSettings(config, "Bioconductor");
  bioc->SchemaVersion = config.Bioconductor.SchemaVersion;
  bioc->ForceMajorVersion = config.Bioconductor.ForceMajorVersion;
  CORE_ASSIGN_OR_RETURN(bioc->LimitMinorVersion, limitMinor(config.Bioconductor.LimitMinorVersion, "Bioconductor"));
  bioc->FutureMigrator = config.Bioconductor.FutureMigrator;
  bioc->Pin = config.Bioconductor.ManifestPinned;
  config.Bioconductor.setReloadableSettings(bioc);
  CORE_TRY(bioc->ValidateAndParseManifestURL(config, "Bioconductor", config.Bioconductor));

  auto pypi = newSettings(config, "PyPI");
  pypi->SchemaVersion = config.PyPI.SchemaVersion;
  pypi->ForceMajorVersion = config.PyPI.ForceMajorVersion;
  pypi->Pin = config.PyPI.ManifestPinned;
  config.PyPI.setReloadableSettings(pypi);
  CORE_TRY(pypi->ValidateAndParseManifestURL(config, "PyPI", config.PyPI));

  auto openvsx = newSettings(config, "OpenVSX");
  config.OpenVSX.setReloadableSettings(openvsx);
  CORE_TRY(openvsx->ValidateAndParseManifestURL(config, "OpenVSX", config.OpenVSX));

  auto distros = newSettings(config, "Distros");
  config.Distros.setReloadableSettings(distros);
  CORE_TRY(distros->ValidateAndParseManifestURL(config, "Distros", config.Distros));

  CORE_TRY(config.Distros.GetDistrosManifestURL());
  CORE_TRY(config.SystemRequirements.GetManifestURL());
  return {};
}

}  // namespace config
