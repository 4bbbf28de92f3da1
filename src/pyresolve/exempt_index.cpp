// Packages whose releases are never refused for their wheel tags.
#include <memory>
#include <string>

#include <absl/container/flat_hash_set.h>

#include "pyresolve/union.hpp"
#include "python-packaging/extras/extras.hpp"

namespace pyresolve {
namespace {

using pyresolver::index::MetadataIndex;
using pyresolver::index::PackageName;

// Forwards Files, Versions and the two capability queries to the wrapped index unchanged, and
// changes only Metadata: for a package in the exempt set it drops the wheel tags.
class exemptWheelTagIndex final : public MetadataIndex,
                                  public pyresolver::index::WheelTagIndex,
                                  public pyresolver::index::YankIndex {
 public:
  // Only a reference to the inner index is kept, so the inner index must outlive this wrapper.
  exemptWheelTagIndex(const MetadataIndex& inner, absl::flat_hash_set<std::string> exempt)
      : inner_(inner), exempt_(std::move(exempt)) {}

  core::Result<std::vector<pyresolver::index::DistFile>> Files(
      const context::Context& ctx, const PackageName& name,
      const pypkg::version::Version& version) const override {
    return inner_.Files(ctx, name, version);
  }

  // Without captured tags the resolver takes every release as installable.
  core::Result<pyresolver::index::PackageMetadata> Metadata(
      const context::Context& ctx, const PackageName& name,
      const pypkg::version::Version& version) const override {
    auto meta = inner_.Metadata(ctx, name, version);
    // A failed lookup passes through untouched, and names outside the set keep their captured
    // tags.
    if (meta && exempt_.contains(name)) {
      meta->WheelTags.clear();
      meta->TagsCaptured = false;
    }
    return meta;
  }

  core::Result<std::vector<pypkg::version::Version>> Versions(const context::Context& ctx,
                                                              const PackageName& name) const override {
    return inner_.Versions(ctx, name);
  }

  // Both capabilities are read from the inner index, so the wrapper reports exactly what the index
  // it wraps reports.
  bool WheelTagsComplete() const override { return pyresolver::index::WheelTagsComplete(inner_); }
  bool YanksCaptured() const override { return pyresolver::index::YanksCaptured(inner_); }

 private:
  const MetadataIndex& inner_;
  absl::flat_hash_set<std::string> exempt_;
};

}  // namespace

std::shared_ptr<const MetadataIndex> ExemptFromWheelTags(const MetadataIndex& index,
                                                         std::span<const std::string> names) {
  // Not owned: the caller keeps the index alive.
  if (names.empty()) return {std::shared_ptr<const MetadataIndex>(), &index};
  // Each name is stored in the form pypkg::extras::Normalize gives it. Metadata tests the
  // requested name against these stored forms as it receives it.
  absl::flat_hash_set<std::string> exempt;
  for (const auto& name : names) exempt.insert(pypkg::extras::Normalize(name));
  // The wrapper holds `index` by reference, so in this branch too the caller must keep `index`
  // alive while the returned pointer is in use.
  return std::make_shared<const exemptWheelTagIndex>(index, std::move(exempt));
}

}  // namespace pyresolve
