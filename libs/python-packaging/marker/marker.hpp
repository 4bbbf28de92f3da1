#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/internal/pep508/expr.hpp"
#include "python-packaging/tags/tags.hpp"

// PEP 508 environment markers: parsing, printing and a two-valued evaluation
// against an environment and a set of requested extras.
namespace pypkg::marker {

// "unknown PEP 508 marker variable".
const core::Error& ErrUnknownMarkerVariable();

// "unsupported target for marker environment".
const core::Error& ErrUnsupportedTarget();

// The eleven marker variables: os_name, sys_platform, platform_machine,
// platform_python_implementation, platform_release, platform_system,
// platform_version, python_version, python_full_version, implementation_name,
// implementation_version.
std::span<const std::string_view> VariableNames();

// The values of the marker variables; an empty value is unknown. Every field has
// a default, so designated initialisers may omit any.
struct Environment {
  std::string OsName{};
  std::string SysPlatform{};
  std::string PlatformMachine{};
  std::string PlatformPythonImplementation{};
  std::string PlatformRelease{};
  std::string PlatformSystem{};
  std::string PlatformVersion{};
  std::string PythonVersion{};
  std::string PythonFullVersion{};
  std::string ImplementationName{};
  std::string ImplementationVersion{};

  // The value of a marker variable; ErrUnknownMarkerVariable() for any other name.
  core::Result<std::string> Lookup(std::string_view name) const;

  // A copy with the given variables replaced; ErrUnknownMarkerVariable() when a
  // key is not a marker variable.
  core::Result<Environment> With(const std::map<std::string, std::string, std::less<>>& values) const;
};

// The environment of a platform target: os_name, sys_platform, platform_system
// and platform_machine from its OS and architecture; python_version derived from
// the full version (a trailing "+" gets "local" appended); platform_release and
// platform_version unknown.
core::Result<Environment> EnvironmentFromTarget(std::string_view implementation_name,
                                                std::string_view platform_python_implementation,
                                                std::string_view python_full_version,
                                                std::string_view implementation_version,
                                                const tags::Target& target);

// A comparison evaluated without a real answer: a variable with no value, or an
// operator without meaning on plain texts.
struct Undecidable {
  std::string Expr;    // the comparison as printed
  std::string Reason;  // "environment variable is empty" or "operator has no string semantics"
  std::string Var;     // the empty variable; empty for the operator reason
};

struct Evaluation {
  bool result = false;
  std::vector<Undecidable> notes;  // in evaluation order
};

// A parsed marker; the default one is the empty marker, which holds for every
// environment. Copies share the immutable expression tree.
class Marker {
 public:
  Marker() = default;
  explicit Marker(pep508::Expr expr) : expr_(std::move(expr)) {}

  bool IsEmpty() const { return !expr_.has_value(); }

  // The marker's text; parsing it gives a marker that evaluates the same.
  std::string String() const;

  // The variables used, each once, in order of first appearance ("extra" included).
  std::vector<std::string> Variables() const;

  bool Evaluate(const Environment& env, std::span<const std::string> extras) const;

  // The result, and a note for each comparison decided on an empty variable or an
  // operator without meaning on texts.
  Evaluation EvaluateUndecidable(const Environment& env, std::span<const std::string> extras) const;

 private:
  std::optional<pep508::Expr> expr_;
};

// Parses a marker text; the error is the three-line syntax error. An empty or blank
// text is an error ("Expected a marker variable or quoted string").
core::Result<Marker> Parse(std::string_view text);

}  // namespace pypkg::marker
