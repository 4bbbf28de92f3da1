#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "rsf/types/snippet.hpp"
#include "store/repo/repo_type.hpp"
#include "store/storetypes/records.hpp"
#include "timetext/timetext.hpp"
#include "vulns/work/vuln.hpp"

// The one flat shape in which the server shows R and Python packages: one
// package per version (R: per package file; Python: per release).
namespace storetypes {

// A key and value pair of package metadata.
struct MetadataKV {
  std::string Key;
  std::string Value;

  jsonenc::Value ToJSON() const { return {{"key", Key}, {"value", Value}}; }
  core::Status UnmarshalJSON(const jsondec::Json& value);

  friend bool operator==(const MetadataKV&, const MetadataKV&) = default;
};

// Download counts of a package version.
struct Download {
  std::uint64_t ExactMatches = 0;
  std::uint64_t PackageMatches = 0;
};

// The transactions that created and archived a package version.
struct Transactions {
  std::uint64_t Create = 0;
  std::uint64_t Archive = 0;
};

// One distribution file of a Python release.
struct Distribution {
  bool Yanked = false;
  std::string YankedReason;
  std::string File;

  // {"yanked", "yanked_reason", "file"}, each left out when false or empty.
  jsonenc::Value ToJSON() const;

  friend bool operator==(const Distribution&, const Distribution&) = default;
};

// A dependency of a package, written as its own JSON.
class Dependency {
 public:
  virtual ~Dependency() = default;
  virtual std::string GetName() const = 0;
  virtual jsonenc::Value ToJSON() const = 0;
};

// Dependencies by kind ("Depends", "Imports", ...).
using Dependencies = std::map<std::string, std::vector<std::shared_ptr<const Dependency>>>;

// The flat view of one package version.
class Flattened {
 public:
  virtual ~Flattened() = default;

  virtual const std::string& GetCName() const = 0;
  virtual const Dependencies& GetDependencies() const = 0;
  virtual const std::vector<Distribution>& GetDistributions() const = 0;
  virtual const std::optional<Download>& GetDownloads() const = 0;
  virtual const std::string& GetJsonPath() const = 0;
  virtual const std::vector<std::string>& GetLicenseTypes() const = 0;
  virtual const std::vector<std::string>& GetLicenses() const = 0;
  virtual const std::vector<MetadataKV>& GetMetadata() const = 0;
  // The name as the project spells it when known, else the package name.
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetPath() const = 0;
  // With `prefer_ingest_date`, the ingest date when there is one, else the
  // publication date; without, the publication date. Nothing when that is unknown.
  virtual std::optional<timetext::Time> GetPublicationDate(bool prefer_ingest_date) const = 0;
  virtual const std::string& GetRawDependencies() const = 0;
  virtual std::uint64_t GetRepoId() const = 0;
  // The repository kind that the type text names; kInvalid when it names none.
  virtual store::repo::RepoType GetRepoType() const = 0;
  virtual const std::optional<rsftypes::SnapshotAvailability>& GetSnapshots() const = 0;
  virtual std::uint64_t GetSourceId() const = 0;
  virtual const std::string& GetSysReqs() const = 0;
  virtual const std::optional<storetypes::Transactions>& GetTransactions() const = 0;
  virtual const std::string& GetVersion() const = 0;
  virtual const std::vector<work::Vuln>& GetVulns() const = 0;
  // The store id in decimal when there is one, else name "_" version path.
  virtual std::string GraphId() const = 0;
  virtual void SetBlocked(bool blocked) = 0;
  // Stores the rule as it is; null clears it.
  virtual void SetBlockingRule(std::shared_ptr<const BlocklistRule> rule) = 0;
  virtual void SetDependencies(Dependencies dependencies) = 0;
  virtual void SetDistributions(std::vector<Distribution> distributions) = 0;
  virtual void SetDownloads(std::optional<Download> downloads) = 0;
  virtual void SetLicenseTypes(std::vector<std::string> types) = 0;
  virtual void SetLicenses(std::vector<std::string> licenses) = 0;
  virtual void SetMetadata(std::vector<MetadataKV> metadata) = 0;
  virtual void SetSnapshots(std::optional<rsftypes::SnapshotAvailability> snapshots) = 0;
  virtual void SetSysReqs(std::string sysreqs) = 0;
  virtual void SetTransactions(std::optional<storetypes::Transactions> transactions) = 0;
  virtual void SetVulns(std::vector<work::Vuln> vulns) = 0;

  // The JSON form the server serves.
  virtual jsonenc::Value ToJSON() const = 0;
};

struct FlattenedPackage final : Flattened {
  std::uint64_t Id = 0;  // the version's store row, 0 when not stored
  std::string Name;      // for Python the canonical name
  std::string Path;      // the file of an R package
  std::string ProjectName;
  std::string Version;
  std::string Type;        // the repository kind as text ("Python")
  std::string SourceType;  // the source kind as text
  std::vector<MetadataKV> Metadata;
  std::vector<work::Vuln> Vulns;
  std::uint64_t SourceId = 0;
  std::uint64_t RepoId = 0;
  std::optional<Download> Downloads;
  std::vector<std::string> Licenses;
  std::vector<std::string> LicenseTypes;  // SPDX identifiers
  storetypes::Dependencies Dependencies;
  std::string SysReqs;
  bool Blocked = false;
  std::shared_ptr<const BlocklistRule> BlockInfo;
  std::string JsonPath;  // where a Python package's catalogue is stored
  std::optional<timetext::Time> PublicationDate;
  std::optional<timetext::Time> IngestDate;
  std::optional<rsftypes::SnapshotAvailability> Snapshots;
  std::optional<storetypes::Transactions> Transactions;
  std::vector<Distribution> Distributions;
  std::vector<std::string> AvailableVersions;
  std::string RawDeps;

  const std::string& GetCName() const override { return Name; }
  const storetypes::Dependencies& GetDependencies() const override { return Dependencies; }
  const std::vector<Distribution>& GetDistributions() const override { return Distributions; }
  const std::optional<Download>& GetDownloads() const override { return Downloads; }
  const std::string& GetJsonPath() const override { return JsonPath; }
  const std::vector<std::string>& GetLicenseTypes() const override { return LicenseTypes; }
  const std::vector<std::string>& GetLicenses() const override { return Licenses; }
  const std::vector<MetadataKV>& GetMetadata() const override { return Metadata; }
  const std::string& GetName() const override { return ProjectName.empty() ? Name : ProjectName; }
  const std::string& GetPath() const override { return Path; }
  std::optional<timetext::Time> GetPublicationDate(bool prefer_ingest_date) const override;
  const std::string& GetRawDependencies() const override { return RawDeps; }
  std::uint64_t GetRepoId() const override { return RepoId; }
  store::repo::RepoType GetRepoType() const override;
  const std::optional<rsftypes::SnapshotAvailability>& GetSnapshots() const override { return Snapshots; }
  std::uint64_t GetSourceId() const override { return SourceId; }
  const std::string& GetSysReqs() const override { return SysReqs; }
  const std::optional<storetypes::Transactions>& GetTransactions() const override { return Transactions; }
  const std::string& GetVersion() const override { return Version; }
  const std::vector<work::Vuln>& GetVulns() const override { return Vulns; }
  std::string GraphId() const override;
  void SetBlocked(bool blocked) override { Blocked = blocked; }
  void SetBlockingRule(std::shared_ptr<const BlocklistRule> rule) override { BlockInfo = std::move(rule); }
  void SetDependencies(storetypes::Dependencies dependencies) override { Dependencies = std::move(dependencies); }
  void SetDistributions(std::vector<Distribution> distributions) override {
    Distributions = std::move(distributions);
  }
  void SetDownloads(std::optional<Download> downloads) override { Downloads = downloads; }
  void SetLicenseTypes(std::vector<std::string> types) override { LicenseTypes = std::move(types); }
  void SetLicenses(std::vector<std::string> licenses) override { Licenses = std::move(licenses); }
  void SetMetadata(std::vector<MetadataKV> metadata) override { Metadata = std::move(metadata); }
  void SetSnapshots(std::optional<rsftypes::SnapshotAvailability> snapshots) override {
    Snapshots = std::move(snapshots);
  }
  void SetSysReqs(std::string sysreqs) override { SysReqs = std::move(sysreqs); }
  void SetTransactions(std::optional<storetypes::Transactions> transactions) override {
    Transactions = transactions;
  }
  void SetVulns(std::vector<work::Vuln> vulns) override { Vulns = std::move(vulns); }

  // Members in field order: "id", "name", "path", "project_name", "version",
  // "type", "metadata", "vulns", "source_id", "repo_id", "downloads",
  // "licenses", "license_types", "dependencies", "system_requirements",
  // "blocked", "blocking_rule", "snapshots", "transactions", "distributions",
  // "available_versions"; all but "name", "type", "source_id" and "blocked"
  // left out when empty, zero or absent.
  jsonenc::Value ToJSON() const override;
};

}  // namespace storetypes
