/*
 * Defines the extension types the commands use and, beside them, the RSF record types the manifest
 * reader decodes. Each RSF type's RsfFields returns a tuple of rsfformat::Field entries, each
 * pairing a field name with a member pointer, in the order the fields must stand in the file.
 * ReadRSFManifest reads into these and yields ExtensionSummary values. The two sides differ: times
 * are int64 microsecond counts on the RSF side and Time values on the other, the RSF extension
 * carries an id the summary does not keep, and member order differs, as Platforms shows.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "repository-snapshot-format/kind.hpp"

// OpenVSX editor extensions: the records the commands work on, and their
// layout as records of the manifest, a snapshot file in format version 2.
namespace models {

// A publication time, to the microsecond; stored as microseconds since the epoch.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// Equality compares both parts, so the same Name under two namespaces gives two different keys.
struct ExtensionKey {
  std::string Namespace{};
  std::string Name{};

  bool operator==(const ExtensionKey&) const = default;
};

// One build of a version for one target platform ("universal" serves all).
struct PlatformBuild {
  std::string Platform{};
  std::string Sha256{};  // digest of the package as published
  // Signed 64-bit like the RSF size field, so a value such as 1 << 40 passes through unchanged.
  std::int64_t Size = 0;

  bool operator==(const PlatformBuild&) const = default;
};

// The state of an extension at one checkpoint.
struct SnapshotRecord {
  std::string Checkpoint{};
  bool Deleted = false;
  std::string Version{};  // the version current at that checkpoint

  bool operator==(const SnapshotRecord&) const = default;
};

// One published version; Platforms may be empty, as it is for a version with no builds.
struct ExtensionVersion {
  std::string Version{};  // as published, never normalised
  Time Timestamp{};
  bool PreRelease = false;  // the publisher's own marking
  std::string Engines{};
  // Empty when the manifest has no engines_quorlin field, the only version field the reader lets
  // be missing.
  std::string EnginesQuorlin{};
  std::vector<PlatformBuild> Platforms{};
  std::vector<std::string> Dependencies{};       // ids (namespace.name)
  std::vector<std::string> BundledExtensions{};  // ids of the members of an extension pack
  std::string GalleryColor{};
  std::string GalleryTheme{};
  std::string SponsorLink{};
  std::vector<std::string> LocalizedLanguages{};

  bool operator==(const ExtensionVersion&) const = default;
};

// One extension with all its versions. Its id is Key.Namespace "." Key.Name.
struct ExtensionSummary {
  ExtensionKey Key{};
  std::string PublicID{};
  std::string DisplayName{};
  std::string Description{};
  std::string License{};
  bool Verified = false;
  bool Deprecated = false;
  std::vector<std::string> ExtensionKind{};
  std::vector<std::string> Categories{};
  std::vector<std::string> Tags{};
  std::string LatestVersion{};
  Time LatestTimestamp{};
  std::string StateChecksum{};
  std::vector<ExtensionVersion> Versions{};
  // File names of the extension's assets; empty when not named.
  std::string Icon{};
  std::string ReadmeName{};
  std::string ChangelogName{};
  std::string LicenseName{};
  std::string Homepage{};
  std::string Repository{};
  std::string Bugs{};
  std::string PublisherDisplayName{};
  std::string PublisherID{};
  // These four and Snapshots keep their defaults when absent from the manifest, because the reader
  // stops at the first optional field it does not find.
  double AverageRating = 0;
  std::int64_t ReviewCount = 0;
  std::int64_t DownloadCount = 0;
  bool Preview = false;
  std::vector<SnapshotRecord> Snapshots{};

  // Defaulted equality compares every member, with nested vectors compared element by element and
  // in order.
  bool operator==(const ExtensionSummary&) const = default;
};

// The manifest records, fields in file order. Times are microseconds since the epoch.

struct RSFPlatformBuild {
  std::string Platform{};
  std::string Sha256;
  std::int64_t Size = 0;

  // The reader looks up all three names, so a build list whose schema lacks sha256 fails the read.
  static constexpr auto RsfFields() {
    using R = RSFPlatformBuild;
    return std::tuple{rsfformat::Field("platform", &R::Platform), rsfformat::Field("sha256", &R::Sha256),
                      rsfformat::Field("size", &R::Size)};
  }
};

struct RSFSnapshotRecord {
  std::string Checkpoint{};
  bool Deleted = false;
  std::string Version{};

  static constexpr auto RsfFields() {
    using R = RSFSnapshotRecord;
    return std::tuple{rsfformat::Field("checkpoint", &R::Checkpoint),
                      rsfformat::Field("deleted", &R::Deleted), rsfformat::Field("version", &R::Version)};
  }
};

// Field order differs from ExtensionVersion: platforms comes after localized_languages, and
// engines_quorlin stands last, where the one optional version field can be left out.
struct RSFVersionRecord {
  std::string Version{};
  // Microseconds since the epoch as stored; it becomes ExtensionVersion::Timestamp.
  std::int64_t TimestampMicro = 0;
  bool PreRelease = false;
  std::string Engines{};
  std::vector<std::string> Dependencies{};
  std::vector<std::string> BundledExtensions{};
  std::string GalleryColor{};
  std::string GalleryTheme{};
  std::string SponsorLink{};
  std::vector<std::string> LocalizedLanguages{};
  std::vector<RSFPlatformBuild> Platforms{};
  std::string EnginesQuorlin{};

  static constexpr auto RsfFields() {
    using R = RSFVersionRecord;
    using rsfformat::Field;
    return std::tuple{Field("version", &R::Version),
                      Field("timestamp_micro", &R::TimestampMicro),
                      Field("pre_release", &R::PreRelease),
                      Field("engines", &R::Engines),
                      Field("dependencies", &R::Dependencies),
                      Field("bundled_extensions", &R::BundledExtensions),
                      Field("gallery_color", &R::GalleryColor),
                      Field("gallery_theme", &R::GalleryTheme),
                      Field("sponsor_link", &R::SponsorLink),
                      Field("localized_languages", &R::LocalizedLanguages),
                      Field("platforms", &R::Platforms),
                      Field("engines_quorlin", &R::EnginesQuorlin)};
  }
};

struct RSFExtensionRecord {
  // Not carried into the summary, whose Key comes from Namespace and Name.
  std::string ID{};  // namespace "." name
  std::string Namespace{};
  std::string Name{};
  std::string PublicID{};
  std::string DisplayName{};
  std::string Description{};
  std::string License{};
  bool Verified = false;
  bool Deprecated = false;
  std::vector<std::string> ExtensionKind{};
  std::vector<std::string> Categories{};
  std::vector<std::string> Tags{};
  std::string LatestVersion{};
  std::int64_t LatestTimestampMicro = 0;
  std::string StateChecksum{};
  std::string Icon{};
  std::string ReadmeName{};
  std::string ChangelogName{};
  std::string LicenseName{};
  std::string Homepage{};
  std::string Repository{};
  std::string Bugs{};
  std::string PublisherDisplayName{};
  std::string PublisherID{};
  std::vector<RSFVersionRecord> Versions{};
  // Because the first missing optional field ends the record, a file without review_count keeps
  // average_rating but loses download_count and preview.
  std::vector<RSFSnapshotRecord> Snapshots{};
  double AverageRating = 0;
  std::int64_t ReviewCount = 0;
  std::int64_t DownloadCount = 0;
  bool Preview = false;

  // The index must list known fields in this order; an index naming namespace after name is
  // refused.
  static constexpr auto RsfFields() {
    using R = RSFExtensionRecord;
    using rsfformat::Field;
    return std::tuple{Field("id", &R::ID),
                      Field("namespace", &R::Namespace),
                      Field("name", &R::Name),
                      Field("public_id", &R::PublicID),
                      Field("display_name", &R::DisplayName),
                      Field("description", &R::Description),
                      Field("license", &R::License),
                      Field("verified", &R::Verified),
                      Field("deprecated", &R::Deprecated),
                      Field("extension_kind", &R::ExtensionKind),
                      Field("categories", &R::Categories),
                      Field("tags", &R::Tags),
                      Field("latest_version", &R::LatestVersion),
                      Field("latest_timestamp_micro", &R::LatestTimestampMicro),
                      Field("state_checksum", &R::StateChecksum),
                      Field("icon", &R::Icon),
                      Field("readme_name", &R::ReadmeName),
                      Field("changelog_name", &R::ChangelogName),
                      Field("license_name", &R::LicenseName),
                      Field("homepage", &R::Homepage),
                      Field("repository", &R::Repository),
                      Field("bugs", &R::Bugs),
                      Field("publisher_display_name", &R::PublisherDisplayName),
                      Field("publisher_id", &R::PublisherID),
                      Field("versions", &R::Versions),
                      Field("snapshots", &R::Snapshots),
                      Field("average_rating", &R::AverageRating),
                      Field("review_count", &R::ReviewCount),
                      Field("download_count", &R::DownloadCount),
                      Field("preview", &R::Preview)};
  }
};

}  // namespace models
