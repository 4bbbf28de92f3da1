#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "pyresolver/index/metadata_index.hpp"

namespace pyresolver::provider {

// The solver's package key. Two keys are equal when all four fields are.
struct Package {
  enum : std::uint8_t {
    kRoot = 0,               // the root project
    kProject = 1,            // a PyPI project, possibly with an extra
    kPython = 2,             // the target interpreter
    kExactPinPermit = 3,     // permits a yanked release that an exact pin names
    kRequirementPermit = 4,  // permits a yanked release that a requirement allows
  };

  std::uint8_t Kind = kRoot;
  index::PackageName Name;    // canonical; empty for the root and the interpreter
  std::string Extra;          // canonical; empty for the base package
  std::string permitVersion;  // the yanked release an exact-pin permit guards

  // "<root>", "name", "name[extra]", "python", "an exact pin on name 1.0",
  // "a requirement on name[extra]".
  std::string String() const;

  bool operator==(const Package&) const = default;

  template <typename H>
  friend H AbslHashValue(H state, const Package& p) {
    return H::combine(std::move(state), p.Kind, p.Name, p.Extra, p.permitVersion);
  }
};

// The base package of a canonical project name.
Package Project(index::PackageName name);
// The target interpreter.
Package Python();
// A project with an extra, both names put in canonical form.
Package WithExtra(std::string_view name, std::string_view extra);

}  // namespace pyresolver::provider
