#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/version/specifiers.hpp"
#include "python-packaging/version/version.hpp"

// Sets of PEP 440 versions, the version type of Python resolution. A set holds
// exactly the versions a specifier admits, with PEP 440's exclusions of
// pre-releases, post-releases and local versions at a bound (>1.0 refuses
// 1.0.post1 and 1.0+abc) and with epochs counted. The pre-release policy is not a
// property of a set: >=1.0 holds 2.0a1.
//
// A set is a sorted list of disjoint spans between cuts; a set never changes
// once made, and copies share their spans.
namespace pypkg::pep440set {

struct Span;  // defined in internal/bound.hpp

// "pep440set: specifier has no version-set equivalent": specifiers a set cannot
// express ("===", alternative groups, ".*" with an ordering operator) wrap it.
const core::Error& ErrNoSetEquivalent();

class Set {
 public:
  Set() = default;  // the empty set

  bool IsEmpty() const { return spans_ == nullptr; }
  Set Union(const Set& other) const;
  Set Intersect(const Set& other) const;
  Set Complement() const;
  // The same answers as an empty intersection with the complement, or an empty
  // intersection, without making either set.
  bool IsSubsetOf(const Set& other) const;
  bool IsDisjointFrom(const Set& other) const;
  // The same spans, cut by cut: sets holding the same versions through cuts
  // that differ (the start of release 1.5 and 1.5.dev0) are not equal.
  bool Equal(const Set& other) const;
  bool Contains(const version::Version& v) const;
  // The one version of a set shaped as Exactly() makes it (with or without the
  // local versions of a version that has no label of its own).
  std::optional<version::Version> Singleton() const;
  // The text of failure reports: "<none>", "*", "==1.0", "!=1.0", ">=1.0,<2.0",
  // spans joined by " || "; marks in brackets name where a cut differs from the
  // plain operator ("<1.0[+pre]" also holds the pre-releases of 1.0).
  std::string String() const;

  // For the sources of this module: a set of spans already in normal form.
  explicit Set(std::vector<Span> normalised);
  std::span<const Span> spans() const;

 private:
  std::shared_ptr<const std::vector<Span>> spans_;  // null for the empty set
};

// Every version.
Set Full();

// Exactly `v`: with every local version of it when `v` has no label of its own.
Set Exactly(const version::Version& v);

// The one release `v` and none of its local variants (1.0 without 1.0+cpu):
// what choosing a version decides. Its Singleton is `v`.
Set Only(const version::Version& v);

// The versions that every clause admits; the specifiers' pre-release policy is
// not applied. Fails for "===", two or more alternative groups, ".*" with an
// operator other than "==" and "!=", an operand that does not parse, and "~="
// with fewer than two release segments.
core::Result<Set> FromSpecifiers(const version::Specifiers& specifiers);

}  // namespace pypkg::pep440set
