#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonenc/jsonenc.hpp"
#include "store/repo/repo_type.hpp"
#include "store/storetypes/flattened.hpp"
#include "store/storetypes/nullable.hpp"
#include "store/storetypes/records.hpp"
#include "timetext/timetext.hpp"
#include "util/plain_version.hpp"

// The server's stored rows of R packages: one row per package file, and one
// row per version for listings of a package's versions.
namespace storetypes {

// Options of turning package records into rows.
enum Option : std::uint8_t {
  OptionOmitEmpty = 0x40,    // a record without files gives no row at all
  OptionRewriteDeps = 0x80,  // dependency fields are rewritten before a field set is read
};

// The order of package names: by lower-cased name, then by exact name ("ABC"
// before "abc").
bool NameLess(std::string_view a, std::string_view b);

// One stored R package file.
struct PackageRecord {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  NullString Repository;
  std::string Checksum;  // SHA-256 of the file as published
  std::string Name;
  util::Version Version;
  std::uint64_t TranCreate = 0;
  NullInt32 TranDelete;
  NullInt32 TranDeleteC;  // not in JSON
  NullInt32 TranArchive;
  NullInt32 TranArchiveC;  // not in JSON
  std::string Type;
  std::string Description;
  NullTime Date;
  NullTime DatePublication;
  std::string AuthorsR;
  std::string Author;
  std::string Maintainer;
  std::string License;
  std::string URL;
  std::string BugReports;
  NullTime Occurred;
  NullString Depends;
  NullString Imports;
  NullString Suggests;
  NullString LinkingTo;
  NullString Enhances;
  NullString NeedsCompilation;
  NullString SystemReqs;
  bool Installed = false;
  NullString Title;
  NullInt64 Size;
  NullString Path;
  NullString RDep;
  NullString OSType;
  NullString Readme;
  NullString RemoteSha;
  NullString Collate;
  NullString BiocViews;
  bool Archived = false;
  std::string ReadmeData;
  std::string GitRepoUrl;
  std::string BiocRepo;
  std::string BiocVersion;
  std::uint64_t RepoId = 0;  // not in JSON
  std::optional<bool> Blocked;
  std::optional<ShortBlocklistRuleRecord> BlockingRule;
  std::optional<std::vector<PackageVuln>> Vulns;
  std::string TenantId;  // not in JSON

  std::uint64_t GetId() const { return Id; }
  const std::string& GetName() const { return Name; }
  const std::string& GetCName() const { return Name; }
  const std::string& GetVersion() const { return Version.Raw; }
  // The licence's alternatives; "UNKNOWN" alone when it has none.
  std::vector<std::string> GetLicenses() const;
  std::vector<std::string> GetLicenseTypes() const;
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  store::repo::RepoType GetRepoType() const { return store::repo::RepoType::kR; }
  // With `ingest`, the ingest time; without, the publication date, else the
  // package date. Nothing when that is not known.
  std::optional<timetext::Time> GetPublicationDate(bool ingest) const;
  void SetBlocked(bool blocked) { Blocked = blocked; }
  // A rule's id and description; no rule changes nothing.
  void SetBlockingRule(const BlocklistRule* rule);
  // The id in decimal when there is one, else name "_" version path.
  std::string GraphId() const;
  // Name, version, checksum and path (empty when not valid), trimmed, joined with "+".
  std::string UniqueId() const;
  // Trims white space from the DESCRIPTION texts.
  void Trim();
  bool Less(const PackageRecord& other) const { return NameLess(Name, other.Name); }
  // The same name, byte for byte; the source is not compared. False for no row.
  bool Equal(const PackageRecord* other) const { return other != nullptr && Name == other->Name; }

  // The server's API form.
  jsonenc::Value ToJSON() const;
};

// One version of a package, for listings of its archived and other versions.
struct PackageVersionRecord {
  std::uint64_t PackageId = 0;
  std::uint64_t SourceId = 0;
  NullInt32 TranArchiveC;  // not in JSON
  NullInt32 TranArchive;   // not in JSON
  util::Version Version;
  NullTime Date;
  NullTime DatePublication;
  std::string License;
  std::string Name;
  std::string Path;
  bool Blocked = false;
  std::optional<ShortBlocklistRuleRecord> BlockingRule;
  std::optional<std::vector<PackageVuln>> Vulns;
  std::vector<MetadataKV> Meta;
  std::uint64_t RepoId = 0;  // not in JSON

  std::uint64_t GetId() const { return PackageId; }
  const std::string& GetName() const { return Name; }
  const std::string& GetCName() const { return Name; }
  const std::string& GetVersion() const { return Version.Raw; }
  // The version reduced to digits and dots, for comparisons.
  std::string GetFilterVersion() const;
  std::vector<std::string> GetLicenses() const;
  std::vector<std::string> GetLicenseTypes() const;
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  store::repo::RepoType GetRepoType() const { return store::repo::RepoType::kR; }
  // The publication date, else the package date, whatever the flag.
  std::optional<timetext::Time> GetPublicationDate(bool ingest) const;
  void SetBlocked(bool blocked) { Blocked = blocked; }
  void SetBlockingRule(const BlocklistRule* rule);

  // The server's API form; "blocking_rule" is null when there is no rule.
  jsonenc::Value ToJSON() const;
};

}  // namespace storetypes
