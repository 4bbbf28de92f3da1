/*
 * Recursive-descent parser for dependency specifiers and environment markers, reading tokens in
 * order from one Tokenizer whose position all the helpers share. ParseRequirement reads the name,
 * then extras, then either a URL or a version specifier, then an optional ";" marker clause, and
 * finally requires the end of the text. Markers go from parseMarker to parseMarkerAtom to
 * parseMarkerItem, with parentheses recursing back into parseMarker up to kMaxMarkerNesting
 * levels. Atoms and operators are gathered flat and then shaped into an "and"-over-"or" tree by
 * groupByPrecedence. Every failure stops parsing and is returned through std::expected, and
 * marker-clause failures are wrapped as MarkerClauseError.
 */
#include "python-packaging/internal/pep508/parser.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "python-packaging/internal/canonname/canonname.hpp"

namespace pypkg::pep508 {

namespace {

template <class T>
using Parsed = std::expected<T, SyntaxError>;

// Blanks are optional between almost every token, so each parsing step calls this before or after
// it reads.
void skipBlanks(Tokenizer& tokenizer) {
  tokenizer.consume(Kind::kWs);
}

// ---- Requirements ----

// The `kind` tokens separated by commas that begin here, if any, each handed to
// `add`; blanks after each token and comma are skipped.
template <class Add>
Parsed<void> parseCommaList(Tokenizer& tokenizer, Kind kind, std::string_view after_comma, Add add) {
  // An absent list is not an error, so "[]" and a specifier-less requirement both succeed with
  // nothing added. A comma, however, must be followed by another item, otherwise the caller's
  // after_comma text names what was expected.
  if (!tokenizer.check(kind)) {
    return {};
  }
  add(tokenizer.read().Text);
  skipBlanks(tokenizer);
  while (tokenizer.check(Kind::kComma)) {
    tokenizer.read();
    skipBlanks(tokenizer);
    auto item = tokenizer.expect(kind, after_comma);
    if (!item) {
      return std::unexpected(std::move(item.error()));
    }
    add(item->Text);
    skipBlanks(tokenizer);
  }
  return {};
}

// Returns an empty list when no "[" follows the name. Once "[" is read, a closing "]" is required
// even if no names are listed.
Parsed<std::vector<std::string>> parseExtras(Tokenizer& tokenizer) {
  std::vector<std::string> extras;
  if (!tokenizer.check(Kind::kLBracket)) {
    return extras;
  }
  tokenizer.read();
  skipBlanks(tokenizer);
  if (auto listed = parseCommaList(tokenizer, Kind::kIdentifier, "extra name after ','",
                                   [&extras](std::string_view name) { extras.emplace_back(name); });
      !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  if (auto close = tokenizer.expect(Kind::kRBracket, "']'"); !close) {
    return std::unexpected(std::move(close.error()));
  }
  return extras;
}

// Removes every white-space character, including the non-ASCII ones that the
// specifier rule lets through.
std::string normalizeSpecifierClause(std::string_view clause) {
  // Walks the clause one UTF-8 rune at a time. Bytes that do not decode are kept as they are, and
  // only valid space runes are dropped. For example, the clause ">= 1.0" becomes ">=1.0".
  std::string out;
  out.reserve(clause.size());
  while (!clause.empty()) {
    const core::Rune rune = core::decode_rune(clause);
    if (!rune.valid || !core::is_space(rune.value)) {
      out.append(clause.substr(0, rune.size));
    }
    clause.remove_prefix(rune.size);
  }
  return out;
}

// The parentheses are optional, but an opening one must be matched. With no specifier tokens the
// result is the empty string, which also holds for "()". For example, the clauses ">= 1.0" and
// "<2" give ">=1.0,<2".
Parsed<std::string> parseVersionSpec(Tokenizer& tokenizer) {
  skipBlanks(tokenizer);
  const bool parenthesised = tokenizer.check(Kind::kLParen);
  if (parenthesised) {
    tokenizer.read();
    skipBlanks(tokenizer);
  }
  std::string specifier;
  // The mutable flag puts a comma before every clause except the first, so the joined text has no
  // leading or trailing comma.
  if (auto listed = parseCommaList(tokenizer, Kind::kSpecifier, "version specifier after ','",
                                   [&specifier, first = true](std::string_view clause) mutable {
                                     if (!first) {
                                       specifier += ',';
                                     }
                                     first = false;
                                     specifier += normalizeSpecifierClause(clause);
                                   });
      !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  if (parenthesised) {
    if (auto close = tokenizer.expect(Kind::kRParen, "')'"); !close) {
      return std::unexpected(std::move(close.error()));
    }
  }
  return specifier;
}

// The marker after ";", if there is one; its failure is a MarkerClauseError.
std::expected<std::optional<Expr>, RequirementError> parseMarkerClause(Tokenizer& tokenizer) {
  // Returns no marker when the next token is not ";". Any other leftover token is then rejected by
  // ParseRequirement's end-of-text check.
  if (!tokenizer.check(Kind::kSemicolon)) {
    return std::nullopt;
  }
  tokenizer.read();
  skipBlanks(tokenizer);
  // A marker failure is wrapped in MarkerClauseError so callers can tell it apart from errors
  // elsewhere in the requirement.
  auto marker = ParseMarker(tokenizer);
  if (!marker) {
    return std::unexpected(MarkerClauseError{std::move(marker.error())});
  }
  skipBlanks(tokenizer);
  return std::move(*marker);
}

// The URL or version specifier, then the marker clause.
std::expected<void, RequirementError> parseRequirementDetails(Tokenizer& tokenizer, ParsedRequirement& out) {
  // "@" selects the URL form. In that case no version specifier is read, so out.Specifier stays
  // empty.
  if (tokenizer.check(Kind::kAt)) {
    tokenizer.read();
    skipBlanks(tokenizer);
    auto url = tokenizer.expect(Kind::kUrl, "URL after '@'");
    if (!url) {
      return std::unexpected(std::move(url.error()));
    }
    out.URL = url->Text;
    // The URL runs to the next blank, so a ";" written right after it is part of it.
    if (tokenizer.peek(Kind::kEnd)) {
      return {};
    }
    skipBlanks(tokenizer);
    // After the URL, the end of the text may come straight away or after blanks. In both cases
    // there is no marker clause to look for.
    if (tokenizer.peek(Kind::kEnd)) {
      return {};
    }
  } else {
    auto specifier = parseVersionSpec(tokenizer);
    if (!specifier) {
      return std::unexpected(std::move(specifier.error()));
    }
    out.Specifier = std::move(*specifier);
    skipBlanks(tokenizer);
  }
  auto marker = parseMarkerClause(tokenizer);
  if (!marker) {
    return std::unexpected(std::move(marker.error()));
  }
  out.Marker = std::move(*marker);
  return {};
}

// ---- Markers ----

// Decodes the contents of a quoted string with the escapes of Python string
// literals; nothing when an escape is malformed.
std::optional<std::string> decodeQuotedStringContents(std::string_view text) {
  // Bytes other than a backslash are copied unchanged, so non-ASCII text passes through without
  // being checked.
  std::string out;
  out.reserve(text.size());
  const auto appendCodePoint = [&out](char32_t code_point) {
    // Surrogate code points cannot be encoded as UTF-8, so each one becomes U+FFFD instead.
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    core::append_utf8(out, surrogate ? char32_t{0xFFFD} : code_point);
  };
  // Reads exactly `digits` hex digits starting at `at`. Too few characters left, or any character
  // that is not a hex digit, gives nothing.
  const auto readHex = [&text](size_t at, size_t digits) -> std::optional<char32_t> {
    if (text.size() < at + digits) {
      return std::nullopt;
    }
    char32_t value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      const char c = text[i];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    // A backslash that is the last character has nothing to escape, so the whole string is
    // refused.
    if (i + 1 == text.size()) {
      return std::nullopt;
    }
    const char escape = text[i + 1];
    i += 2;
    switch (escape) {
      case '\\':
      case '\'':
      case '"': out += escape; continue;
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      default: break;
    }
    // An octal escape takes one to three digits. For example, \101 is 1*64 + 0*8 + 1 = 65, which
    // is "A". The largest, \777, is 511 and is appended as a code point.
    if (escape >= '0' && escape <= '7') {
      char32_t value = static_cast<char32_t>(escape - '0');
      for (int more = 0; more < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++more) {
        value = value * 8 + static_cast<char32_t>(text[i++] - '0');
      }
      appendCodePoint(value);
      continue;
    }
    size_t digits = 0;
    switch (escape) {
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return std::nullopt;
    }
    const std::optional<char32_t> value = readHex(i, digits);
    // Values above 0x10FFFF are outside Unicode, so they are refused. Values in range are UTF-8
    // encoded, so \xFF adds two bytes, not one.
    if (!value || *value > 0x10FFFF) {
      return std::nullopt;
    }
    appendCodePoint(*value);
    i += digits;
  }
  return out;
}

// Each alias maps to the canonical variable name. Names not in the table are returned unchanged,
// including unknown ones.
std::string foldEnvVarAlias(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"python_implementation", "platform_python_implementation"},
      {"platform.python_implementation", "platform_python_implementation"},
      {"os.name", "os_name"},
      {"sys.platform", "sys_platform"},
      {"platform.version", "platform_version"},
      {"platform.machine", "platform_machine"},
  };
  for (const auto& [alias, name_of_record] : kAliases) {
    if (name == alias) {
      return std::string(name_of_record);
    }
  }
  return std::string(name);
}

Parsed<Operand> parseMarkerVar(Tokenizer& tokenizer) {
  if (tokenizer.check(Kind::kVariable)) {
    return EnvVar{foldEnvVarAlias(tokenizer.read().Text)};
  }
  if (tokenizer.check(Kind::kQuotedString)) {
    const Token token = tokenizer.read();
    // Unquoted gives the text between the quotes. If decoding fails, the error covers the whole
    // quoted token, from its start to its end.
    std::optional<std::string> value = decodeQuotedStringContents(token.Unquoted());
    if (!value) {
      return std::unexpected(
          tokenizer.NewSyntaxErrorAt("Invalid quoted string", token.Pos, token.Pos + token.Text.size()));
    }
    return Literal{std::move(*value)};
  }
  return std::unexpected(tokenizer.NewSyntaxError("Expected a marker variable or quoted string"));
}

Parsed<CompareOp> parseMarkerOp(Tokenizer& tokenizer) {
  // "not in" is two tokens: "not" must be followed by a whitespace token and then "in". Any other
  // word after "not" is an error.
  if (tokenizer.check(Kind::kIn)) {
    tokenizer.read();
    return "in";
  }
  if (tokenizer.check(Kind::kNot)) {
    tokenizer.read();
    if (auto blank = tokenizer.expect(Kind::kWs, "whitespace after 'not'"); !blank) {
      return std::unexpected(std::move(blank.error()));
    }
    if (auto in = tokenizer.expect(Kind::kIn, "'in' after 'not'"); !in) {
      return std::unexpected(std::move(in.error()));
    }
    return "not in";
  }
  if (tokenizer.check(Kind::kOp)) {
    return std::string(tokenizer.read().Text);
  }
  return std::unexpected(
      tokenizer.NewSyntaxError("Expected marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in"));
}

bool isExtraVar(const Operand& operand) {
  const auto* var = std::get_if<EnvVar>(&operand);
  return var != nullptr && var->Name == "extra";
}

// Extra names compare by canonical form, so the literal they are compared with is
// stored in that form.
void normalizeExtraLiteral(Operand& lhs, Operand& rhs) {
  // Only the literal facing an "extra" variable is normalised. If both sides are literals, or
  // neither side is "extra", nothing changes.
  if (auto* literal = std::get_if<Literal>(&rhs); literal != nullptr && isExtraVar(lhs)) {
    literal->Value = canonname::Normalize(literal->Value);
  } else if (auto* literal = std::get_if<Literal>(&lhs); literal != nullptr && isExtraVar(rhs)) {
    literal->Value = canonname::Normalize(literal->Value);
  }
}

Parsed<Expr> parseMarkerItem(Tokenizer& tokenizer) {
  skipBlanks(tokenizer);
  auto lhs = parseMarkerVar(tokenizer);
  if (!lhs) {
    return std::unexpected(std::move(lhs.error()));
  }
  skipBlanks(tokenizer);
  auto op = parseMarkerOp(tokenizer);
  if (!op) {
    return std::unexpected(std::move(op.error()));
  }
  skipBlanks(tokenizer);
  auto rhs = parseMarkerVar(tokenizer);
  if (!rhs) {
    return std::unexpected(std::move(rhs.error()));
  }
  skipBlanks(tokenizer);
  // Normalising while the expression is parsed means the stored tree already holds the canonical
  // extra name.
  normalizeExtraLiteral(*lhs, *rhs);
  return std::make_shared<const CompareExpr>(CompareExpr{std::move(*lhs), std::move(*op), std::move(*rhs)});
}

Parsed<Expr> parseMarker(Tokenizer& tokenizer, int depth);

Parsed<Expr> parseMarkerAtom(Tokenizer& tokenizer, int depth) {
  skipBlanks(tokenizer);
  if (!tokenizer.check(Kind::kLParen)) {
    auto item = parseMarkerItem(tokenizer);
    skipBlanks(tokenizer);
    return item;
  }
  // The check runs before "(" is read. Depth counts the enclosing parentheses, so 100 nested
  // levels parse and the 101st "(" is refused.
  if (depth >= kMaxMarkerNesting) {
    return std::unexpected(tokenizer.NewSyntaxError(
        fmt::format("Expected at most {} nested parentheses in a marker", kMaxMarkerNesting)));
  }
  tokenizer.read();
  skipBlanks(tokenizer);
  // A parenthesised group starts a fresh precedence grouping, so its result comes back as one atom
  // of the enclosing level.
  auto inner = parseMarker(tokenizer, depth + 1);
  if (!inner) {
    return inner;
  }
  skipBlanks(tokenizer);
  if (auto close = tokenizer.expect(Kind::kRParen, "')'"); !close) {
    return std::unexpected(std::move(close.error()));
  }
  skipBlanks(tokenizer);
  return inner;
}

// "and" binds tighter than "or": the atoms are cut into groups at every "or".
Expr groupByPrecedence(std::vector<Expr> atoms, const std::vector<LogicalOp>& ops) {
  std::vector<Expr> groups;
  std::vector<Expr> group;
  // A group of one atom is kept as it is, not wrapped, so a lone comparison never turns into a
  // one-operand BoolExpr.
  const auto closeGroup = [&] {
    if (group.size() == 1) {
      groups.push_back(std::move(group.front()));
    } else {
      groups.push_back(std::make_shared<const BoolExpr>(BoolExpr{"and", std::move(group)}));
    }
    group.clear();
  };
  for (size_t i = 0; i < atoms.size(); ++i) {
    // ops[i - 1] is the operator between atoms i - 1 and i, which relies on parseMarker giving one
    // fewer operator than atoms. For example, with a and b or c, the groups are and(a, b) and c,
    // and the result is or(and(a, b), c).
    if (i > 0 && ops[i - 1] == "or") {
      closeGroup();
    }
    group.push_back(std::move(atoms[i]));
  }
  closeGroup();
  // Chains of the same operator stay flat. For example, a or b or c becomes one "or" node with
  // three operands.
  if (groups.size() == 1) {
    return std::move(groups.front());
  }
  return std::make_shared<const BoolExpr>(BoolExpr{"or", std::move(groups)});
}

Parsed<Expr> parseMarker(Tokenizer& tokenizer, int depth) {
  std::vector<Expr> atoms;
  std::vector<LogicalOp> ops;
  auto first = parseMarkerAtom(tokenizer, depth);
  if (!first) {
    return first;
  }
  atoms.push_back(std::move(*first));
  // Atoms at one level share the same depth. Only parentheses in parseMarkerAtom increase it.
  while (tokenizer.check(Kind::kBoolOp)) {
    ops.emplace_back(tokenizer.read().Text);
    auto next = parseMarkerAtom(tokenizer, depth);
    if (!next) {
      return next;
    }
    atoms.push_back(std::move(*next));
  }
  return groupByPrecedence(std::move(atoms), ops);
}

}  // namespace

// Both alternatives provide Error(), and MarkerClauseError forwards to the SyntaxError it wraps.
std::string ErrorText(const RequirementError& error) {
  return std::visit([](const auto& err) { return err.Error(); }, error);
}

// Each step returns at the first failure. Fields already set in `out` are discarded along with it.
std::expected<ParsedRequirement, RequirementError> ParseRequirement(Tokenizer& tokenizer) {
  ParsedRequirement out;
  skipBlanks(tokenizer);
  auto name = tokenizer.expect(Kind::kIdentifier, "package name");
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  out.Name = name->Text;
  skipBlanks(tokenizer);
  auto extras = parseExtras(tokenizer);
  if (!extras) {
    return std::unexpected(std::move(extras.error()));
  }
  out.Extras = std::move(*extras);
  skipBlanks(tokenizer);
  if (auto details = parseRequirementDetails(tokenizer, out); !details) {
    return std::unexpected(std::move(details.error()));
  }
  skipBlanks(tokenizer);
  // The end is required after everything else, so any token that no step consumed makes the
  // requirement fail.
  if (auto end = tokenizer.expect(Kind::kEnd, "end of requirement string"); !end) {
    return std::unexpected(std::move(end.error()));
  }
  return out;
}

// Does not require the end of the text, so a requirement's marker clause can be parsed and its
// caller can check what follows.
std::expected<Expr, SyntaxError> ParseMarker(Tokenizer& tokenizer) {
  return parseMarker(tokenizer, 0);
}

std::expected<Expr, SyntaxError> ParseFullMarker(Tokenizer& tokenizer) {
  auto marker = ParseMarker(tokenizer);
  if (!marker) {
    return marker;
  }
  // Text left after a complete marker, such as a stray ")", fails here instead of being ignored.
  if (auto end = tokenizer.expect(Kind::kEnd, "end of marker expression"); !end) {
    return std::unexpected(std::move(end.error()));
  }
  return marker;
}

}  // namespace pypkg::pep508
