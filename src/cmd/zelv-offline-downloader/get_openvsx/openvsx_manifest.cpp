/*
 * Turns an OpenVSX manifest and an optional extension list into what a mirror run fetches and
 * keeps. The list is read into distinct lower-cased ids. A lookup maps lower-cased namespace.name
 * to the manifest's extensions, and resolveExtensionDeps widens the ids breadth first over the
 * dependencies and bundled extensions of the version findLatestVersion picks. checkPathNames
 * refuses names that cannot be one path component, and the file name builders and assetNames give
 * what is fetched for each version. regenOpenVSXRSF streams records through PendingFileSink into a
 * pending file, commits it, then writes the checksum sidecar.
 */
#include "cmd/zelv-offline-downloader/get_openvsx/openvsx_manifest.hpp"

#include <cerrno>
#include <deque>
#include <fstream>
#include <unordered_set>

#include <absl/strings/ascii.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/rsf_files.hpp"
#include "core/text.hpp"
#include "openvsx/models/manifest.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "requirements/lines.hpp"
#include "util/safepath.hpp"
#include "util/vsx_version.hpp"

namespace cmd {
namespace {

// The tick count since the epoch, stored as TimestampMicro; a time before the epoch gives a
// negative count, which the regeneration test reads back unchanged as at(-7).
std::int64_t micros(models::Time time) {
  return time.time_since_epoch().count();
}

// The platform is compared with kUniversal byte for byte, so "Universal" keeps its "@" part.
// Example: ("acme", "tools", "2.1.0", "linux-x64", "vsix") gives
// "acme.tools-2.1.0@linux-x64.vsix", while the platform "universal" gives "acme.tools-2.1.0.vsix".
std::string buildFilename(std::string_view ns, std::string_view name, std::string_view version,
                          std::string_view platform, std::string_view extension) {
  if (platform == kUniversal) {
    return fmt::format("{}.{}-{}.{}", ns, name, version, extension);
  }
  return fmt::format("{}.{}-{}@{}.{}", ns, name, version, platform, extension);
}

// The writer's bytes, straight into the file that replaces the manifest once
// complete: a manifest of every extension never has to fit in memory twice.
class PendingFileSink final : public rsfformat::Sink {
 public:
  // Holds a reference only: the PendingFile must outlive the sink and the writer using it.
  explicit PendingFileSink(getter::PendingFile& file) : file_(file) {}
  // The file's status is passed back as is, so a failed write reaches the writer's WriteObject
  // result and stops regeneration before Commit.
  core::Status Write(std::string_view bytes) override { return file_.Write(bytes); }

 private:
  getter::PendingFile& file_;
};

// Copies each version field across; platform builds are rebuilt one by one as RSF entries, keeping
// their order.
models::RSFVersionRecord versionToRSFRecord(const models::ExtensionVersion& version) {
  models::RSFVersionRecord record{.Version = version.Version,
                                  .TimestampMicro = micros(version.Timestamp),
                                  .PreRelease = version.PreRelease,
                                  .Engines = version.Engines,
                                  .Dependencies = version.Dependencies,
                                  .BundledExtensions = version.BundledExtensions,
                                  .GalleryColor = version.GalleryColor,
                                  .GalleryTheme = version.GalleryTheme,
                                  .SponsorLink = version.SponsorLink,
                                  .LocalizedLanguages = version.LocalizedLanguages,
                                  .Platforms = {},
                                  .EnginesQuorlin = version.EnginesQuorlin};
  for (const models::PlatformBuild& build : version.Platforms) {
    record.Platforms.push_back({.Platform = build.Platform, .Sha256 = build.Sha256, .Size = build.Size});
  }
  return record;
}

}  // namespace

// Keeps the manifest's case; callers that compare ids lower-case the result themselves.
std::string extensionId(const models::ExtensionSummary& extension) {
  return extension.Key.Namespace + "." + extension.Key.Name;
}

// Each key is lower-cased, so "Acme.Pack" is found as "acme.pack"; a later extension with the same
// lowered id overwrites the earlier pointer. The pointers refer into `extensions`, which must stay
// alive and unmoved while the lookup is used.
ExtensionLookup buildExtensionLookup(std::span<const models::ExtensionSummary> extensions) {
  ExtensionLookup lookup;
  for (const models::ExtensionSummary& extension : extensions) {
    lookup[absl::AsciiStrToLower(extensionId(extension))] = &extension;
  }
  return lookup;
}

core::Result<std::vector<std::string>> parseExtensionList(const std::string& path) {
  // Binary mode leaves any "\r" of a CRLF line end in the line, where trim_space removes it along
  // with blanks and tabs.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno still holds the cause of the failed open here, and the error names the path.
    return core::fail(getter::SystemError("open", path, errno));
  }
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  // ReadLines fails on an over-long line and that error is returned as is, even when earlier lines
  // were good.
  CORE_TRY(requirements::ReadLines(in, [&](std::string_view line) -> core::Status {
    const std::string_view id = core::trim_space(line);
    // The "#" test runs after trimming, so an indented comment is skipped too.
    if (!id.empty() && !id.starts_with('#')) {
      std::string lowered = absl::AsciiStrToLower(std::string(id));
      // Duplicates are found on the lowered form: "Acme.Tools" then "acme.tools" yields one id.
      if (seen.insert(lowered).second) {
        ids.push_back(std::move(lowered));
      }
    }
    return {};
  }));
  return ids;
}

std::vector<std::string> resolveExtensionDeps(getter::Command& command,
                                              std::span<const std::string> requested,
                                              const ExtensionLookup& lookup) {
  std::vector<std::string> resolved;
  std::deque<std::string> queue;
  std::unordered_set<std::string> seen;
  // Requested ids enter `seen` before any expansion, so a requested id reached again as a
  // dependency is neither queued twice nor printed as resolved; repeats in the request drop out
  // here.
  for (const std::string& id : requested) {
    std::string lowered = absl::AsciiStrToLower(id);
    if (seen.insert(lowered).second) {
      queue.push_back(std::move(lowered));
    }
  }
  while (!queue.empty()) {
    // Moved out before pop_front; `id` is kept as a copy because `follow` prints it.
    const std::string id = std::move(queue.front());
    queue.pop_front();
    // Appended before the lookup, so ids the manifest lacks stay in the result.
    resolved.push_back(id);
    const auto found = lookup.find(id);
    if (found == lookup.end()) {
      command.Println(
          fmt::format("Warning: extension {} not found in manifest (skipping dependency resolution)", id));
      continue;
    }
    const models::ExtensionVersion* latest = findLatestVersion(*found->second);
    // An extension without versions stays in the result but contributes nothing further.
    if (latest == nullptr) {
      continue;
    }
    // The `seen` check ends cycles (pub.c depending back on pub.pack) and prints each id only the
    // first time it is reached. Dependencies are queued before bundled extensions, which fixes the
    // order of the result.
    const auto follow = [&](const std::vector<std::string>& ids, std::string_view kind) {
      for (const std::string& next : ids) {
        std::string lowered = absl::AsciiStrToLower(next);
        if (seen.insert(lowered).second) {
          command.Println(fmt::format("  Resolved {}: {} -> {}", kind, id, lowered));
          queue.push_back(std::move(lowered));
        }
      }
    };
    follow(latest->Dependencies, "dependency");
    follow(latest->BundledExtensions, "bundled extension");
  }
  return resolved;
}

std::vector<std::string> assetNames(const models::ExtensionSummary& extension) {
  // An empty manifest field falls back to the default name; a readme named "README.markdown"
  // replaces "README.md".
  const auto or_default = [](const std::string& name, std::string_view fallback) {
    return name.empty() ? std::string(fallback) : name;
  };
  std::vector<std::string> names = {
      "package.json", "extension.vsixmanifest", or_default(extension.ReadmeName, "README.md"),
      or_default(extension.ChangelogName, "CHANGELOG.md"), or_default(extension.LicenseName, "LICENSE.txt")};
  // The icon is added only when the manifest names one; "publickey" always comes last.
  if (!extension.Icon.empty()) {
    names.push_back(extension.Icon);
  }
  names.push_back("publickey");
  return names;
}

core::Status checkPathNames(std::span<const models::ExtensionSummary> extensions, std::string_view manifest) {
  for (const models::ExtensionSummary& extension : extensions) {
    // Built per extension so the error can quote that extension's id. The message starts with the
    // check's own text and adds the extension and manifest name.
    const auto check = [&](std::string_view name) -> core::Status {
      if (auto checked = util::CheckPathComponent(name); !checked) {
        return core::fail(core::wrapf(checked.error(), "{} in extension {} of {}", checked.error(),
                                      core::quote(extensionId(extension)), manifest));
      }
      return {};
    };
    // Checks run in a fixed order (namespace, name, asset names, then each version and its
    // platforms) and stop at the first refused name.
    CORE_TRY(check(extension.Key.Namespace));
    CORE_TRY(check(extension.Key.Name));
    for (const std::string& name : assetNames(extension)) {
      CORE_TRY(check(name));
    }
    for (const models::ExtensionVersion& version : extension.Versions) {
      CORE_TRY(check(version.Version));
      for (const models::PlatformBuild& build : version.Platforms) {
        CORE_TRY(check(build.Platform));
      }
    }
  }
  return {};
}

const models::ExtensionVersion* findLatestVersion(const models::ExtensionSummary& extension) {
  // LatestVSXIndex is given the count and an accessor that builds an entry per index; a negative
  // index means no version was chosen.
  const int latest = util::LatestVSXIndex(static_cast<int>(extension.Versions.size()), [&](int i) {
    const models::ExtensionVersion& version = extension.Versions[static_cast<std::size_t>(i)];
    return util::VSXVersionEntry{version.Version, version.Timestamp, version.PreRelease};
  });
  return latest < 0 ? nullptr : &extension.Versions[static_cast<std::size_t>(latest)];
}

std::string vsixFilename(std::string_view ns, std::string_view name, std::string_view version,
                         std::string_view platform) {
  return buildFilename(ns, name, version, platform, "vsix");
}

std::string sigzipFilename(std::string_view ns, std::string_view name, std::string_view version,
                           std::string_view platform) {
  return buildFilename(ns, name, version, platform, "sigzip");
}

std::string humanSize(std::int64_t bytes) {
  // Tested from the largest unit down; values under 1024, negatives included, print as plain
  // integers, the rest with one decimal. Example: 1536 / 1024 = 1.5 gives "1.5 KB"; (1 << 30) - 1
  // stays below the GB bound and rounds to "1024.0 MB".
  constexpr std::int64_t kKiB = 1024;
  const auto in = [&](std::int64_t unit) { return static_cast<double>(bytes) / static_cast<double>(unit); };
  if (bytes >= kKiB * kKiB * kKiB * kKiB) {
    return fmt::format("{:.1f} TB", in(kKiB * kKiB * kKiB * kKiB));
  }
  if (bytes >= kKiB * kKiB * kKiB) {
    return fmt::format("{:.1f} GB", in(kKiB * kKiB * kKiB));
  }
  if (bytes >= kKiB * kKiB) {
    return fmt::format("{:.1f} MB", in(kKiB * kKiB));
  }
  if (bytes < kKiB) {
    return fmt::format("{} B", bytes);
  }
  return fmt::format("{:.1f} KB", in(kKiB));
}

models::RSFExtensionRecord extensionToRSFRecord(const models::ExtensionSummary& extension) {
  // The latest fields name one version: the one the closure follows.
  const models::ExtensionVersion* latest = findLatestVersion(extension);
  // Without a chosen version the latest fields fall back to those the extension was read with, as
  // the test with "9" and at(-7) shows.
  models::RSFExtensionRecord record{
      .ID = extensionId(extension),
      .Namespace = extension.Key.Namespace,
      .Name = extension.Key.Name,
      .PublicID = extension.PublicID,
      .DisplayName = extension.DisplayName,
      .Description = extension.Description,
      .License = extension.License,
      .Verified = extension.Verified,
      .Deprecated = extension.Deprecated,
      .ExtensionKind = extension.ExtensionKind,
      .Categories = extension.Categories,
      .Tags = extension.Tags,
      .LatestVersion = latest != nullptr ? latest->Version : extension.LatestVersion,
      .LatestTimestampMicro = micros(latest != nullptr ? latest->Timestamp : extension.LatestTimestamp),
      .StateChecksum = extension.StateChecksum,
      .Icon = extension.Icon,
      .ReadmeName = extension.ReadmeName,
      .ChangelogName = extension.ChangelogName,
      .LicenseName = extension.LicenseName,
      .Homepage = extension.Homepage,
      .Repository = extension.Repository,
      .Bugs = extension.Bugs,
      .PublisherDisplayName = extension.PublisherDisplayName,
      .PublisherID = extension.PublisherID,
      .Versions = {},
      .Snapshots = {},
      .AverageRating = extension.AverageRating,
      .ReviewCount = extension.ReviewCount,
      .DownloadCount = extension.DownloadCount,
      .Preview = extension.Preview,
  };
  for (const models::ExtensionVersion& version : extension.Versions) {
    record.Versions.push_back(versionToRSFRecord(version));
  }
  // Snapshots are copied field by field in their original order.
  for (const models::SnapshotRecord& snapshot : extension.Snapshots) {
    record.Snapshots.push_back(
        {.Checkpoint = snapshot.Checkpoint, .Deleted = snapshot.Deleted, .Version = snapshot.Version});
  }
  return record;
}

core::Result<std::vector<models::ExtensionSummary>> readManifestFile(const std::string& path) {
  // The manifest is mapped rather than read into a string; the file's name is passed to the parser
  // for its messages.
  auto file = rsfformat::MappedFile::Open(path);
  if (!file) {
    return core::fail(core::wrapf(file.error(), "failed to read RSF manifest: {}", file.error()));
  }
  auto extensions = models::ReadRSFManifest(file->bytes(), file->name());
  if (!extensions) {
    return core::fail(
        core::wrapf(extensions.error(), "failed to parse RSF manifest: {}", extensions.error()));
  }
  return extensions;
}

core::Status regenOpenVSXRSF(const std::string& path, std::span<const models::ExtensionSummary> extensions) {
  // Content written to the pending file reaches `path` only on Commit; returning early leaves the
  // old file at `path`.
  CORE_ASSIGN_OR_RETURN(getter::PendingFile file, getter::PendingFile::Create(path, 0640));
  PendingFileSink sink(file);
  // One writer serves every record, each converted just before it is written, so only one
  // converted record exists at a time.
  rsfformat::Writer<models::RSFExtensionRecord> writer(sink, 2);
  for (const models::ExtensionSummary& extension : extensions) {
    if (auto written = writer.WriteObject(extensionToRSFRecord(extension)); !written) {
      return core::fail(core::wrapf(written.error(), "error writing extension {}.{}: {}",
                                    extension.Key.Namespace, extension.Key.Name, written.error()));
    }
  }
  // Commit comes first so the sidecar, written at path + ".sha256.txt", hashes the new content.
  CORE_TRY(file.Commit());
  return createSha256File(path);
}

}  // namespace cmd
