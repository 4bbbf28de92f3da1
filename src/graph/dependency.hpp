#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "description/description.hpp"
#include "util/plain_version.hpp"

namespace graph {

// One entry of a dependency field, as the graph stores it.
struct RDependency {
  std::string Name;      // never empty in a stored list
  std::string Operator;  // "==", "<=", ">=", "<", ">" or empty
  std::string Version;   // empty when the entry has none

  friend bool operator==(const RDependency&, const RDependency&) = default;
};

// Parses one piece of a dependency field (the text between two commas), one
// character at a time: ASCII white space is dropped, a "(" after the first
// byte opens the constraint, ")" ends the parse, and the version begins with
// the first character that does not extend an operator. Never fails: malformed
// pieces give odd names or versions.
RDependency Dependency(std::string_view piece);

struct ParsedDependencies {
  std::vector<RDependency> entries;  // in field order, entries without a name dropped
  std::string r_text;                // the raw text of the first "R" piece, when asked for
};

// Splits a field at every "," and parses each piece; with want_r, also returns
// the unparsed text of the first piece named exactly "R" (which stays in the list).
ParsedDependencies Dependencies(std::string_view field, bool want_r);

// The R requirement of a package file: its own text, else the fallback (the raw
// R piece of its Depends field), parsed as a DESCRIPTION dependency entry.
// Nothing when both are empty or the text does not parse (logged at TRACE).
std::optional<description::Package> RDep(std::string_view file_text, std::string_view fallback);

// The operator of a requirement as the dependency entries write it ("==", ">",
// ">=", "<", "<="); empty when it has none or an unknown code.
std::string_view RequirementOperator(const description::Package& requirement);

// The Depends list as a walk sees it: every "R" entry replaced by the file's own
// R requirement. Nothing when the list stays as it is (no requirement, or no R
// entry); the given list is never changed.
std::optional<std::vector<RDependency>> rewriteRDepends(
    const std::optional<description::Package>& r_requirement, const std::vector<RDependency>& depends);
// The same for a requirement held elsewhere (null: none).
std::optional<std::vector<RDependency>> rewriteRDepends(const description::Package* r_requirement,
                                                        std::span<const RDependency> depends);

// True when the version meets the requirement; a missing requirement, operator
// or version (either side) is always met. Versions compare by their numbers.
bool SatisfiesConstraintV3(const std::optional<description::Package>& requirement,
                           const util::Version& version);
// The same for a requirement held elsewhere (null: none).
bool SatisfiesConstraintV3(const description::Package* requirement, const util::Version& version);

}  // namespace graph
