#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "pyresolver/index/metadata_index.hpp"
#include "pyresolver/pypirsf/blob.hpp"
#include "pyresolver/pypirsf/file.hpp"

// The metadata index over the dependency data of a PyPI snapshot file: stored
// version keys become PEP 440 versions (keys of one version merged into one
// equality class), requirement lines become parsed requirements, and what was
// decoded and parsed is kept for the life of the index.
namespace pyresolver::index {

// One stored version key and its parse.
struct EqualityClass {
  std::string Key;
  pypkg::version::Version Version;

  // The key is the version's normalised text.
  bool Canonical() const { return Version.String() == Key; }
};

// The classes of `keys`, ascending, one per distinct version, each represented
// by the byte-wise smallest of its keys in normalised form (or of all its keys
// when none is); and the keys that are not versions, ascending byte-wise.
std::pair<std::vector<EqualityClass>, std::vector<std::string>> DedupeEqualityClasses(
    const std::vector<std::string>& keys);

// The class whose version equals `version`; none when there is none.
std::optional<EqualityClass> Lookup(const std::vector<EqualityClass>& classes,
                                    const pypkg::version::Version& version);

// A stored requirement line that does not parse.
struct UnparseableRequirementError {
  std::string Requirement;
  core::Error Err;

  // "parsing requirement %q: <cause>", wrapping both ErrMetadataUnusable() and the cause.
  core::Error Error() const;
};

// A version's stored data, parsed: requirements (the first that fails is the
// error), Requires-Python (unreadable is not an error), canonical extras.
std::expected<PackageMetadata, UnparseableRequirementError> ParseRecord(const pypirsf::VersionDeps& deps);

class RSFIndex final : public MetadataIndex, public WheelTagIndex, public YankIndex {
 public:
  // An index over an open file, which must outlive it; an empty origin becomes "rsf".
  static core::Result<std::unique_ptr<RSFIndex>> New(const pypirsf::File* file, std::string origin);

  // Always fails: a snapshot file carries dependency metadata only.
  core::Result<std::vector<DistFile>> Files(const context::Context& ctx, const PackageName& name,
                                            const pypkg::version::Version& version) const override;
  // The metadata stored for `version` or a key equal to it in PEP 440 order; a
  // copy carrying the name and version asked for.
  core::Result<PackageMetadata> Metadata(const context::Context& ctx, const PackageName& name,
                                         const pypkg::version::Version& version) const override;
  // A new list; keys that are not versions are left out.
  core::Result<std::vector<pypkg::version::Version>> Versions(const context::Context& ctx,
                                                              const PackageName& name) const override;

  bool WheelTagsComplete() const override { return file_.WheelTagsComplete(); }
  bool YanksCaptured() const override { return file_.YanksCaptured(); }

  std::size_t Len() const { return file_.Len(); }
  std::vector<std::string> Packages() const { return file_.Packages(); }
  // The project's stored keys that are not versions, ascending byte-wise.
  core::Result<std::vector<std::string>> UnparseableVersionKeys(const context::Context& ctx,
                                                                const PackageName& name) const;

 private:
  struct VersionPlan {
    std::vector<EqualityClass> classes;
    // Normalised version text -> stored key, for classes whose key is not canonical.
    absl::flat_hash_map<std::string, std::string> alias;
  };
  // A stored key's metadata, or why it cannot be used; kept either way.
  struct MemoEntry {
    PackageMetadata meta;
    std::optional<UnparseableRequirementError> unusable;
  };
  using Decoded = std::shared_ptr<const pypirsf::PackageDeps>;

  RSFIndex(const pypirsf::File& file, std::string origin) : file_(file), origin_(std::move(origin)) {}

  core::Result<Decoded> decoded(const PackageName& name) const;
  core::Result<std::shared_ptr<const VersionPlan>> plan(const PackageName& name) const;
  std::shared_ptr<const MemoEntry> memo(const PackageName& name, const std::string& key,
                                        const pypirsf::VersionDeps& deps) const;

  const pypirsf::File& file_;
  std::string origin_;

  mutable std::shared_mutex mu_;  // guards decoded_
  mutable absl::flat_hash_map<PackageName, Decoded> decoded_;

  mutable std::shared_mutex memo_mu_;  // guards parsed_ and version_list_; never held with mu_
  mutable absl::flat_hash_map<PackageName, absl::flat_hash_map<std::string, std::shared_ptr<const MemoEntry>>>
      parsed_;
  mutable absl::flat_hash_map<PackageName, std::shared_ptr<const VersionPlan>> version_list_;
};

}  // namespace pyresolver::index
