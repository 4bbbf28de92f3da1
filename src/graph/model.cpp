/*
 * Implements the node helpers and the record of why a package joined a walk. Dependency kinds map
 * to a node's lists and to a reason's constraints through one switch each, and the depKind table
 * ties those fields to forward requirement bits, which ForReason and Reasons search in table
 * order.
 */
#include "graph/model.hpp"

#include <fmt/format.h>

#include "rsf/types/sanitize.hpp"
#include "store/storetypes/licenses/licenses.hpp"

namespace graph {

std::string ArchivedPkgFile::GetFilterVersion() const { return rsftypes::SanitizeCranVersion(Version); }

std::string PackageLink::Key() const { return fmt::format("{}-{}", SourceId, Id); }

std::span<const RDependency> PackageMeta::Deps(DependencyField field) const {
  switch (field) {
    case DependencyField::kImports: return Imports;
    case DependencyField::kSuggests: return Suggests;
    case DependencyField::kDepends: return Depends;
    case DependencyField::kLinkingTo: return LinkingTo;
    case DependencyField::kEnhances: return Enhances;
  }
  // Reached only for a value outside the five listed fields; gives an empty list.
  return {};
}

std::vector<std::string> GetLicenses(const PackageMeta* meta) {
  return meta == nullptr ? std::vector<std::string>() : licenses::SplitLicenseStringR(meta->License);
}

// Copies the viewed strings, so the result outlives the graph's storage.
std::vector<std::string> GetLicenseTypes(const PackageMeta* meta) {
  return meta == nullptr ? std::vector<std::string>()
                         : std::vector<std::string>(meta->LicenseTypes.begin(), meta->LicenseTypes.end());
}

std::uint64_t GetDbId(const PackageMeta* meta) { return meta == nullptr ? 0 : meta->DbId; }

void DepsConstraint::Merge(const DepsConstraint* other) {
  // Only a not-included constraint takes another, and then whole with its operator and version:
  // {false} merged with {true, ">=", "1.0"} becomes the latter, while an included one is never
  // overwritten.
  if (other != nullptr && !Include && other->Include) *this = *other;
}

void DepsReason::Merge(const DepsReason* other) {
  if (other == nullptr) return;
  Self.Merge(&other->Self);
  Missing.Merge(&other->Missing);
  Imports.Merge(&other->Imports);
  Suggests.Merge(&other->Suggests);
  Depends.Merge(&other->Depends);
  LinkingTo.Merge(&other->LinkingTo);
  Enhances.Merge(&other->Enhances);
}

namespace {

template <class Reason>
auto& constraintOf(Reason& reason, DependencyField field) {
  switch (field) {
    case DependencyField::kImports: return reason.Imports;
    case DependencyField::kSuggests: return reason.Suggests;
    case DependencyField::kDepends: return reason.Depends;
    case DependencyField::kLinkingTo: return reason.LinkingTo;
    case DependencyField::kEnhances: return reason.Enhances;
  }
  return reason.Imports;  // not reached: every field is listed
}

}  // namespace

std::span<const RDependency> depKind::deps(const PackageMeta& meta) const { return meta.Deps(field); }

std::span<const RDependency> depKind::forwardDeps(const PackageMeta& meta,
                                                  std::vector<RDependency>& scratch) const {
  const std::span<const RDependency> stored = deps(meta);
  if (!rewrites_r) return stored;
  auto rewritten = rewriteRDepends(meta.RDepVersion, stored);
  if (!rewritten) return stored;
  // The rewritten list lives in the caller's scratch, so the returned span holds only while
  // scratch is alive and unchanged; a failed rewrite falls back to the stored list.
  scratch = std::move(*rewritten);
  return scratch;
}

DepsConstraint& depKind::reason(DepsReason& reasons) const { return reasons.ForField(field); }
const DepsConstraint& depKind::reason(const DepsReason& reasons) const { return reasons.ForField(field); }

DepsConstraint& DepsReason::ForField(DependencyField field) { return constraintOf(*this, field); }
const DepsConstraint& DepsReason::ForField(DependencyField field) const { return constraintOf(*this, field); }

DepsConstraint DepsReason::ForReason(RequirementType value) const {
  for (const depKind& kind : depKinds) {
    // The first kind whose forward bits equal value.bits exactly answers; no match gives the
    // default, not-included constraint.
    if (kind.forward == value.bits) return ForField(kind.field);
  }
  return {};
}

std::vector<RequirementType> DepsReason::Reasons() const {
  std::vector<RequirementType> reasons;
  for (const depKind& kind : depKinds) {
    // Self and Missing never appear, since ForField reaches only the five dependency fields.
    if (ForReason({kind.forward}).Include) reasons.push_back({kind.forward});
  }
  return reasons;
}

}  // namespace graph
