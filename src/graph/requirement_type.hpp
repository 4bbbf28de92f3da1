#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph/dependency.hpp"

namespace graph {

// A set of dependency kinds, each with a forward bit (from a package to what it
// needs) and a reverse bit (from a package to what needs it). Bits from 0x400
// up mean nothing.
struct RequirementType {
  std::uint16_t bits = 0;

  static constexpr std::uint16_t kReverseDepends = 0x01;
  static constexpr std::uint16_t kReverseLinkingTo = 0x02;
  static constexpr std::uint16_t kReverseSuggests = 0x04;
  static constexpr std::uint16_t kReverseImports = 0x08;
  static constexpr std::uint16_t kForwardDepends = 0x10;
  static constexpr std::uint16_t kForwardLinkingTo = 0x20;
  static constexpr std::uint16_t kForwardSuggests = 0x40;
  static constexpr std::uint16_t kForwardImports = 0x80;
  static constexpr std::uint16_t kForwardEnhances = 0x100;
  static constexpr std::uint16_t kReverseEnhances = 0x200;

  static constexpr std::uint16_t kAnyForward =
      kForwardDepends | kForwardLinkingTo | kForwardSuggests | kForwardImports | kForwardEnhances;
  static constexpr std::uint16_t kAnyReverse =
      kReverseDepends | kReverseLinkingTo | kReverseSuggests | kReverseImports | kReverseEnhances;

  constexpr bool Forward() const { return (bits & kAnyForward) != 0; }
  constexpr bool Reverse() const { return (bits & kAnyReverse) != 0; }
  constexpr bool None() const { return bits == 0; }

  friend constexpr bool operator==(RequirementType, RequirementType) = default;
};

struct PackageMeta;
struct DepsConstraint;
struct DepsReason;

// The field of a package that a dependency kind reads.
enum class DependencyField { kImports, kSuggests, kDepends, kLinkingTo, kEnhances };

// One dependency kind: its two bits, the field it reads and whether a walk sees
// the field through the R requirement of the very file (rewriteRDepends).
struct depKind {
  std::uint16_t forward;
  std::uint16_t reverse;
  DependencyField field;
  bool rewrites_r;

  // The kind's list of a node, as stored.
  std::span<const RDependency> deps(const PackageMeta& meta) const;
  // The kind's list as a walk sees it: for Depends, every "R" entry carries the
  // file's own R requirement; a rewritten list is built in `scratch`, which
  // must outlive the answer.
  std::span<const RDependency> forwardDeps(const PackageMeta& meta, std::vector<RDependency>& scratch) const;
  // Where a walk records why it followed the kind.
  DepsConstraint& reason(DepsReason& reasons) const;
  const DepsConstraint& reason(const DepsReason& reasons) const;
};

// The five kinds in the order every loop over them runs.
inline constexpr depKind depKinds[] = {
    {RequirementType::kForwardImports, RequirementType::kReverseImports, DependencyField::kImports, false},
    {RequirementType::kForwardSuggests, RequirementType::kReverseSuggests, DependencyField::kSuggests, false},
    {RequirementType::kForwardDepends, RequirementType::kReverseDepends, DependencyField::kDepends, true},
    {RequirementType::kForwardLinkingTo, RequirementType::kReverseLinkingTo, DependencyField::kLinkingTo,
     false},
    {RequirementType::kForwardEnhances, RequirementType::kReverseEnhances, DependencyField::kEnhances, false},
};

}  // namespace graph
