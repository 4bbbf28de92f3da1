#pragma once

#include <set>
#include <string>
#include <utility>

#include "pyresolver/index/metadata_index.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"

// Test support: the releases of a generated or hand-written world served from
// memory, with the capabilities and the missing metadata a test asks for.
namespace pyresolver::testing {

class MemoryIndex final : public index::MetadataIndex, public index::WheelTagIndex, public index::YankIndex {
 public:
  explicit MemoryIndex(Projects projects, WorldOptions options = {})
      : projects_(std::move(projects)), options_(options) {}

  // The version's metadata answers ErrMetadataUnavailable(); it is still listed.
  MemoryIndex& WithoutMetadata(const std::string& name, const std::string& version) {
    no_metadata_.emplace(name, version);
    return *this;
  }

  core::Result<std::vector<index::DistFile>> Files(const context::Context& ctx,
                                                   const index::PackageName& name,
                                                   const pypkg::version::Version& version) const override;
  core::Result<index::PackageMetadata> Metadata(const context::Context& ctx, const index::PackageName& name,
                                                const pypkg::version::Version& version) const override;
  core::Result<std::vector<pypkg::version::Version>> Versions(const context::Context& ctx,
                                                              const index::PackageName& name) const override;

  bool WheelTagsComplete() const override { return options_.tags_complete; }
  bool YanksCaptured() const override { return options_.yanks_captured; }

 private:
  Projects projects_;
  WorldOptions options_;
  std::set<std::pair<std::string, std::string>> no_metadata_;
};

}  // namespace pyresolver::testing
