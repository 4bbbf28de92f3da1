/*
 * Parses marker expressions made of comparison clauses joined by "and", and evaluates them against
 * a map of variables. Parse refuses any "or" word and splits at "and". It reads each piece as
 * variable-operator-quoted-value, or in reversed form with the operator mirrored. Evaluate checks
 * the clauses in order, each as a PEP 440 specifier built from its operator and value, and stops
 * at the first false or error. The patterns are compiled once, in a function-local static shared
 * by all calls.
 */
#include "requirements/markers/markers.hpp"

#include <re2/re2.h>

#include "core/text.hpp"
#include "util/redact.hpp"
#include "util/version/checks.hpp"

// Messages quote marker texts, which may hold a URL with credentials: they are
// made by the redacting error helpers.
namespace requirements::markers {
namespace {

struct Patterns {
  // A case-insensitive whole word, searched over the whole text with quoted values included.
  RE2 or_word{R"((?i)\bor\b)"};
  // Needs whitespace on both sides but ignores case, so " AND " also splits.
  RE2 separator{R"((?i)\s+and\s+)"};
  // The value may hold neither quote character.
  RE2 clause{R"(^([A-Za-z_][A-Za-z0-9_]*)\s*(==|!=|>=|<=|>|<)\s*['"]([^'"]*)['"]$)"};
  RE2 reversed{R"(^['"]([^'"]*)['"]\s*(==|!=|>=|<=|>|<)\s*([A-Za-z_][A-Za-z0-9_]*)$)"};
};

const Patterns& patterns() {
  static const Patterns kPatterns;
  return kPatterns;
}

// The pieces of `text` between the matches of `separator`.
std::vector<std::string_view> split(std::string_view text, const RE2& separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  re2::StringPiece match;
  // Each match is consumed in turn, so n matches give n + 1 pieces: "a and b" gives "a" and "b".
  while (separator.Match(text, start, text.size(), RE2::UNANCHORED, &match, 1)) {
    // `match` points into `text`, so the pointer difference is its offset.
    const auto match_start = static_cast<std::size_t>(match.data() - text.data());
    pieces.push_back(text.substr(start, match_start - start));
    start = match_start + match.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The operator seen from the other side: "'3.18' <= v" reads as "v >= '3.18'".
std::string mirror(std::string_view op) {
  if (op == "<") return ">";
  if (op == ">") return "<";
  if (op == "<=") return ">=";
  if (op == ">=") return "<=";
  // "==" and "!=" read the same from either side and are returned unchanged.
  return std::string(op);
}

core::Result<Clause> parseClause(std::string_view text) {
  Clause clause;
  if (RE2::FullMatch(text, patterns().clause, &clause.Variable, &clause.Op, &clause.Value)) {
    return clause;
  }
  std::string op;
  // Tried only after the forward form fails; this one captures the value first.
  if (RE2::FullMatch(text, patterns().reversed, &clause.Value, &op, &clause.Variable)) {
    clause.Op = mirror(op);
    return clause;
  }
  return core::fail(util::RedactedErrorf(
      "malformed marker clause {}: expected 'variable <op> \"value\"' with op one of ==, !=, >=, <=, >, <",
      core::quote(text)));
}

core::Result<bool> matchOne(std::string_view op, std::string_view value, std::string_view actual) {
  // For example, op ">=" and value "3.8" give ">=3.8", which is checked against the variable's
  // actual value.
  const std::string specifier = fmt::format("{}{}", op, value);
  auto matched = util::version::PythonCheckSpecifier(specifier, actual,
                                                     [](std::string_view text) { return std::string(text); });
  if (!matched) {
    // The error is wrapped, so the checker's error stays reachable as the cause.
    return core::fail(util::RedactedWrapf(matched.error(), "invalid marker version constraint {}: {}",
                                          core::quote(specifier), matched.error()));
  }
  return *matched;
}

}  // namespace

jsonenc::Value Clause::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  out["variable"] = Variable;
  out["op"] = Op;
  out["value"] = Value;
  return out;
}

core::Result<std::vector<Clause>> Parse(std::string_view text) {
  const std::string_view trimmed = core::trim_space(text);
  if (trimmed.empty()) {
    return core::fail("empty marker expression");
  }
  // Checked before splitting, so any "or" refuses the whole expression.
  if (RE2::PartialMatch(trimmed, patterns().or_word)) {
    return core::fail(util::RedactedErrorf(
        "marker {}: 'or' and set operators are not supported (only 'and'-combined comparison clauses)",
        core::quote(trimmed)));
  }
  std::vector<Clause> clauses;
  for (const std::string_view piece : split(trimmed, patterns().separator)) {
    auto clause = parseClause(core::trim_space(piece));
    if (!clause) {
      return core::fail(clause.error());
    }
    clauses.push_back(std::move(*clause));
  }
  return clauses;
}

core::Result<bool> Evaluate(const std::vector<Clause>& clauses, const Variables& variables) {
  for (const Clause& clause : clauses) {
    const auto variable = variables.find(clause.Variable);
    // A variable is looked up only when its clause is reached, so an unknown variable after a
    // false clause is not reported.
    if (variable == variables.end()) {
      return core::fail(util::RedactedErrorf("unsupported marker variable {}", core::quote(clause.Variable)));
    }
    auto holds = matchOne(clause.Op, clause.Value, variable->second);
    // Returns false or the error as it is; only true moves on to the next clause.
    if (!holds || !*holds) {
      return holds;
    }
  }
  // Also the result for an empty list, which Parse never returns, because every split yields at
  // least one piece and each piece must parse.
  return true;
}

}  // namespace requirements::markers
