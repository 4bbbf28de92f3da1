#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "python-packaging/internal/pep508/expr.hpp"
#include "python-packaging/internal/pep508/tokenizer.hpp"

namespace pypkg::pep508 {

// The failure of the marker after a requirement's ";".
struct MarkerClauseError {
  SyntaxError Err;

  std::string Error() const { return Err.Error(); }
};

// A failure of ParseRequirement: a MarkerClauseError for the marker clause, a plain
// SyntaxError for everything else.
using RequirementError = std::variant<SyntaxError, MarkerClauseError>;

std::string ErrorText(const RequirementError& error);

// The parts of one dependency specifier as written.
struct ParsedRequirement {
  std::string Name;
  std::vector<std::string> Extras;  // as written, in order
  std::string Specifier;            // clauses without blanks, joined by ","; empty when none
  std::string URL;                  // empty when none
  std::optional<Expr> Marker;       // absent when none
};

// Marker nesting deeper than this many parentheses is refused rather than
// recursed into, so a crafted line cannot exhaust the stack.
inline constexpr int kMaxMarkerNesting = 100;

std::expected<ParsedRequirement, RequirementError> ParseRequirement(Tokenizer& tokenizer);

// The marker at the current position, stopping before the first token that cannot
// continue it.
std::expected<Expr, SyntaxError> ParseMarker(Tokenizer& tokenizer);

// ParseMarker, then the end of the text.
std::expected<Expr, SyntaxError> ParseFullMarker(Tokenizer& tokenizer);

}  // namespace pypkg::pep508
