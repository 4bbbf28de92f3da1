#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "jsonenc/jsonenc.hpp"

// The small marker language of R requirements lines: comparisons of a variable
// with a quoted value, joined by "and", compared as PEP 440 versions. It tags the
// lines of a --for-bioconductor file with the Bioconductor version they belong to.
namespace requirements::markers {

// One comparison: variable, operator ("==", "!=", ">=", "<=", ">" or "<") and the
// value without its quotes.
struct Clause {
  std::string Variable;
  std::string Op;
  std::string Value;

  bool operator==(const Clause&) const = default;

  // {"variable": ..., "op": ..., "value": ...}
  jsonenc::Value ToJSON() const;
};

// Marker variables by name.
using Variables = std::map<std::string, std::string, std::less<>>;

// The clauses of an "and"-joined marker text, in text order. "or" anywhere, a
// clause that is not `variable <op> "value"` (or reversed) and an empty text fail.
core::Result<std::vector<Clause>> Parse(std::string_view text);

// Whether every clause holds for the variables; true for no clause. A variable
// that is no PEP 440 version makes its clause false; a missing variable and a
// value that cannot form a version constraint are errors.
core::Result<bool> Evaluate(const std::vector<Clause>& clauses, const Variables& variables);

}  // namespace requirements::markers
