#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/error.hpp"
#include "jsonenc/jsonenc.hpp"
#include "repository-snapshot-format/kind.hpp"
#include "timetext/timetext.hpp"
#include "util/plain_version.hpp"

namespace rsftypes {

// The snapshot range in which a file is available; snapshot keys.
struct SnapshotAvailability {
  std::string StartingSnapshot;
  std::string LatestSnapshot;
  std::string LessThanSnapshot;

  bool operator==(const SnapshotAvailability&) const = default;
};

// Columns of the server's database for one package file. Not part of a
// snippet's JSON or file form.
struct DbInfo {
  std::string Repository;
  std::string Type;
  std::string Description;
  timetext::Time Date{};
  timetext::Time DatePublication{};
  std::string AuthorsR;
  std::string Author;
  std::string Maintainer;
  std::string URL;
  std::string RemoteSha;
  std::string BugReports;
  timetext::Time Occurred{};
  std::int64_t Size = 0;
  std::string Readme;
  std::string SystemReqs;
  std::string Collate;
  std::string BiocViews;

  // The JSON form when encoded alone: texts left out when empty, the three
  // times always written ("0001-01-01T00:00:00Z" for the zero time).
  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const nlohmann::json& value);

  bool operator==(const DbInfo&) const = default;
};

// One package file (source or binary archive) of a package at one snapshot.
struct CheckpointPackageSnippet {
  std::string Summary;
  std::uint64_t DbId = 0;  // 0: none
  std::string Name;
  util::Version RVer;  // the parsed R requirement, filled by the server model
  bool Archived = false;
  std::string Version;
  std::string Sha256SumOriginal;   // 64 hexadecimal digits
  std::string Sha256SumRewritten;  // 64 hexadecimal digits
  std::string RDep;                // "R (>= 4.0)" or empty
  std::string Path;
  std::string FieldSetHash;  // 32 characters
  std::uint64_t TranCreate = 0;
  std::uint64_t TranDelete = 0;   // 0: none
  std::uint64_t TranArchive = 0;  // 0: none
  rsftypes::DbInfo DbInfo;
  std::string ReadmeData;
  std::optional<SnapshotAvailability> Snapshots;
  std::string FieldSetData;  // the ShortDescription fields as a DCF paragraph

  // The sanitised version, for version comparisons.
  std::string GetFilterVersion() const;

  // The database id in decimal when there is one, else Name "_" Version Path.
  std::string Id() const;

  // The JSON form; keys "s", "db_id", "name", "archived", "v", ... in field order.
  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const nlohmann::json& value);

  // In snapshot files: s, version, sha_original, sha_rewritten, r_dep, path, fsh, fsd.
  static constexpr auto RsfFields() {
    using S = CheckpointPackageSnippet;
    return std::tuple{rsfformat::Field("s", &S::Summary),
                      rsfformat::Field("version", &S::Version),
                      rsfformat::Field("sha_original", &S::Sha256SumOriginal).Fixed(64),
                      rsfformat::Field("sha_rewritten", &S::Sha256SumRewritten).Fixed(64),
                      rsfformat::Field("r_dep", &S::RDep),
                      rsfformat::Field("path", &S::Path),
                      rsfformat::Field("fsh", &S::FieldSetHash).Fixed(32),
                      rsfformat::Field("fsd", &S::FieldSetData)};
  }

  bool operator==(const CheckpointPackageSnippet& other) const;
};

}  // namespace rsftypes
