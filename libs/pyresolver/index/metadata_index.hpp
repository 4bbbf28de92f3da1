#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "core/error.hpp"
#include "python-packaging/requirement/requirement.hpp"
#include "python-packaging/version/specifiers.hpp"
#include "python-packaging/version/version.hpp"

// The data contract of Python resolution: what a resolver may ask of a package
// index (a project's versions, one version's dependency metadata, its files),
// and the metadata record it gets back.
namespace pyresolver::index {

// A project name in PEP 503 canonical form; looked up exactly as given.
using PackageName = std::string;

// "package not found".
const core::Error& ErrPackageNotFound();
// "metadata unavailable": no metadata is stored for the version.
const core::Error& ErrMetadataUnavailable();
// "metadata unusable": the stored metadata cannot be parsed.
const core::Error& ErrMetadataUnusable();
// "distribution files unavailable from this index".
const core::Error& ErrDistributionFilesUnavailable();

// One version's dependency metadata, parsed.
struct PackageMetadata {
  PackageName Name;
  pypkg::version::Version Version;
  std::vector<pypkg::requirement::Requirement> RequiresDist;
  pypkg::version::Specifiers RequiresPython;
  std::string RequiresPythonRaw;           // as stored
  bool RequiresPythonUnreadable = false;   // RequiresPythonRaw did not parse; RequiresPython is empty
  std::vector<std::string> ProvidesExtra;  // canonical
  std::string Origin;
  std::vector<std::string> WheelTags;
  bool HasSdist = false;
  bool TagsCaptured = false;
  bool Yanked = false;

  // A copy with its own lists (requirements and their extras, extras, wheel
  // tags); specifier sets and markers stay shared and must not be changed.
  PackageMetadata Clone() const { return *this; }
  // No Requires-Python clause (or an unreadable one), or the clauses admit `python`.
  bool SupportsPython(const pypkg::version::Version& python) const;
};

enum class DistKind : std::int64_t { kWheel = 1, kSdist = 2 };

// "wheel", "sdist", or "unknown".
std::string_view String(DistKind kind);

// One distribution file of a version.
struct DistFile {
  std::string Filename;
  std::string Location;
  DistKind Kind{};
  std::int64_t Size = 0;
  std::map<std::string, std::string> Hashes;
  std::chrono::system_clock::time_point UploadTime;
  pypkg::version::Specifiers RequiresPython;
  bool Yanked = false;
  std::string YankedReason;

  bool IsWheel() const { return Kind == DistKind::kWheel; }
};

class MetadataIndex {
 public:
  virtual ~MetadataIndex() = default;

  virtual core::Result<std::vector<DistFile>> Files(const context::Context& ctx, const PackageName& name,
                                                    const pypkg::version::Version& version) const = 0;
  virtual core::Result<PackageMetadata> Metadata(const context::Context& ctx, const PackageName& name,
                                                 const pypkg::version::Version& version) const = 0;
  // Ascending, one per distinct version.
  virtual core::Result<std::vector<pypkg::version::Version>> Versions(const context::Context& ctx,
                                                                      const PackageName& name) const = 0;
};

// Optional capability: the index knows whether its wheel-tag data is complete.
class WheelTagIndex {
 public:
  virtual ~WheelTagIndex() = default;
  virtual bool WheelTagsComplete() const = 0;
};

// Optional capability: the index knows whether yanks were captured.
class YankIndex {
 public:
  virtual ~YankIndex() = default;
  virtual bool YanksCaptured() const = 0;
};

// The capabilities asked of any index; false where the index lacks one.
bool WheelTagsComplete(const MetadataIndex& index);
bool YanksCaptured(const MetadataIndex& index);

}  // namespace pyresolver::index
