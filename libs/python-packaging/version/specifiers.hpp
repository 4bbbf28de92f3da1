#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <absl/functional/function_ref.h>

#include "core/error.hpp"
#include "python-packaging/version/operators.hpp"
#include "python-packaging/version/version.hpp"

// Specifier sets: PEP 440 version constraints, with this program's extensions:
// "||" between groups any one of which may hold, a bare version or "=" for "==",
// "*" alone for any version from 0.0.0 on, empty pieces between commas ignored,
// and an R flavour that reads "1.2-3" as "1.2.3".
namespace pypkg::version {

// An explicit pre-release policy.
enum class PreReleases : std::int8_t {
  kNone = 0,   // no explicit policy
  kTrue = 1,   // pre-releases allowed
  kFalse = 2,  // pre-releases refused
};

// "none", "true", "false", or "unknown" for any other value.
std::string_view String(PreReleases policy);

// The one option of construction and of filtering: an explicit pre-release policy.
// Options apply in order, so the last one given wins.
struct PreReleaseOption {
  PreReleases policy = PreReleases::kNone;
};

using Options = std::initializer_list<PreReleaseOption>;

// Turns an operand's version text into the text that is parsed (the R callers
// pass the CRAN version clean-up).
using Sanitizer = absl::FunctionRef<std::string(std::string_view)>;

// One clause: an operator and its operand.
class Specifier {
 public:
  // A clause not made by the constructors: it accepts every version.
  Specifier() = default;

  // The operator as written; empty for a bare version.
  std::string_view Operator() const { return op_; }
  // The operand: for "===" as written, otherwise the version text as written
  // (with its ".*") after the sanitiser.
  std::string_view Version() const { return operand_.text; }
  // The clause as it stood in its group, inner white space included.
  std::string_view Original() const { return original_; }
  // The operator immediately followed by the operand.
  std::string String() const { return op_ + operand_.text; }
  bool Check(const version::Version& v) const { return fn_ == nullptr || fn_(operand_, v); }
  version::PreReleases PreReleases() const;

  // The texts this clause admits, in order, with PEP 440's pre-release handling.
  std::vector<std::string> Filter(const std::vector<std::string>& texts, Options options = {}) const;
  std::vector<version::Version> FilterVersions(const std::vector<version::Version>& versions,
                                               Options options = {}) const;
  bool Contains(std::string_view text, Options options = {}) const;
  bool ContainsVersion(const version::Version& v, Options options = {}) const;
  // The same operator and the same canonical operand (==1.0 equals ==1.0.0).
  bool Equal(const Specifier& other) const;

  // For the sources of this module.
  Specifier(std::string op, std::string operand, std::string original, OperatorFunc fn);
  OperatorFunc fn() const { return fn_; }
  const Operand& operand() const { return operand_; }
  version::PreReleases explicitPreReleases() const { return pre_; }

 private:
  std::string op_;
  Operand operand_;
  std::string original_;
  OperatorFunc fn_ = nullptr;
  version::PreReleases pre_ = version::PreReleases::kNone;
};

// A set: an OR-list of AND-groups of clauses. It accepts a version when some
// group accepts it; a group accepts when all its clauses do (an empty group
// accepts every version).
class Specifiers {
 public:
  // The zero set: no group at all; it accepts every version.
  Specifiers() = default;

  // The groups joined with "||", each group's clauses joined with ",".
  std::string String() const;
  // The number of clauses over all groups.
  std::size_t Len() const;
  // All clauses, group after group.
  std::vector<Specifier> List() const;
  // Whether the set accepts `v`, whatever the pre-release policies say.
  bool Check(const version::Version& v) const;
  // The explicit policy if set, else kTrue when some clause asks for
  // pre-releases, else kNone.
  version::PreReleases PreReleases() const;

  // The texts this set admits, in order, with PEP 440's pre-release handling.
  std::vector<std::string> Filter(const std::vector<std::string>& texts, Options options = {}) const;
  std::vector<version::Version> FilterVersions(const std::vector<version::Version>& versions,
                                               Options options = {}) const;
  bool Contains(std::string_view text, Options options = {}) const;
  bool ContainsVersion(const version::Version& v, Options options = {}) const;
  // As Contains, but an installed pre-release that matches is always accepted.
  bool ContainsInstalled(std::string_view text, Options options = {}) const;
  // The same groups of canonical clauses, in any order and repetition.
  bool Equal(const Specifiers& other) const;
  // The conjunction: every group of this set joined with every group of `other`.
  core::Result<Specifiers> And(const Specifiers& other) const;

  // For the sources of this module.
  Specifiers(std::vector<std::vector<Specifier>> groups, version::PreReleases policy)
      : specifiers_(std::move(groups)), pre_releases_(policy) {}
  const std::vector<std::vector<Specifier>>& groups() const { return specifiers_; }
  version::PreReleases explicitPreReleases() const { return pre_releases_; }

 private:
  std::vector<std::vector<Specifier>> specifiers_;
  version::PreReleases pre_releases_ = version::PreReleases::kNone;
};

// Reads specifier text. An empty or blank text gives the universal set (one
// empty group). Fails on a malformed text; the messages name what is wrong.
core::Result<Specifiers> NewSpecifiers(std::string_view text, Options options = {});
// As NewSpecifiers, every operand but those of "===" passed through `sanitize`.
core::Result<Specifiers> NewSpecifiersWithSanitizer(std::string_view text, Sanitizer sanitize,
                                                    Options options = {});
// The R flavour: as NewSpecifiersWithSanitizer, with every "-" read as ".".
core::Result<Specifiers> NewRSpecifiers(std::string_view text, Sanitizer sanitize, Options options = {});

}  // namespace pypkg::version
