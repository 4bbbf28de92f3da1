/*
 * Turns R dependency fields into name, operator and version entries and works with the R
 * requirement parsed from them. Dependencies cuts a field at commas and hands each piece to
 * Dependency, keeping the raw text of the first R piece when asked. RDep parses that text, or a
 * file's own text, with description::UnmarshalPackage. rewriteRDepends writes such a requirement
 * over every R entry of a list, and SatisfiesConstraintV3 tests a version against it; both read
 * its operator as a code 0 to 4 in the order of RequirementOperator's table. The optional
 * overloads forward to the pointer ones.
 */
#include "graph/dependency.hpp"

#include "core/utf8.hpp"
#include "slog/logger.hpp"

namespace graph {

namespace {

// Below DEBUG: records of bulk loads that only tracing wants.
constexpr auto kTraceLevel = static_cast<slog::Level>(-8);

// White space as R's [[:space:]] knows it: a tab left in a name would make it
// match no package.
bool isSpace(std::string_view rune) {
  // Only a one-byte rune can count as space; any multibyte character is kept in the name.
  return rune.size() == 1 && std::string_view(" \t\n\v\f\r").find(rune.front()) != std::string_view::npos;
}

bool isOperator(std::string_view text) {
  return text == "==" || text == "<=" || text == ">=" || text == "<" || text == ">";
}

}  // namespace

std::string_view RequirementOperator(const description::Package& requirement) {
  // Indexed by operator code; SatisfiesConstraintV3 switches on the same order.
  static constexpr std::string_view kTexts[] = {"==", ">", ">=", "<", "<="};
  const std::int16_t code = requirement.Operator.Int16;
  // An unset operator or a code outside 0..4 (say 5) yields the empty text.
  if (!requirement.Operator.Valid || code < 0 || code > 4) {
    return "";
  }
  return kTexts[code];
}

RDependency Dependency(std::string_view piece) {
  RDependency entry;
  bool in_parens = false;
  bool in_version = false;
  for (std::string_view rest = piece; !rest.empty();) {
    // True only for the very first rune, even when it is white space, so " (x)" still opens a
    // constraint while "(abc)" keeps its "(" in the name.
    const bool first = rest.size() == piece.size();
    const std::string_view rune = rest.substr(0, core::decode_rune(rest).size);
    rest.remove_prefix(rune.size());
    if (isSpace(rune)) {
      continue;
    }
    if (!in_parens) {
      if (rune == "(" && !first) {
        in_parens = true;
      } else {
        entry.Name += rune;
      }
      continue;
    }
    // Anything after ")" is dropped; with no ")" the constraint runs to the end of the piece.
    if (rune == ")") {
      break;
    }
    entry.Version += rune;
    if (in_version) {
      continue;
    }
    // Version holds the text read so far. While it is an operator prefix it is also the Operator,
    // so ">" then ">=" leaves ">=". A lone "=" is neither and waits, and the first other character
    // starts the version: "= 1.0" gives an empty operator and version "1.0".
    if (isOperator(entry.Version)) {
      entry.Operator = entry.Version;
    } else if (entry.Version != "=") {
      in_version = true;
      entry.Version = rune;
    }
  }
  return entry;
}

ParsedDependencies Dependencies(std::string_view field, bool want_r) {
  ParsedDependencies parsed;
  bool r_found = false;
  size_t start = 0;
  while (start <= field.size()) {
    // find gives npos when no comma is left; clamping to the size makes the last piece run to the
    // end, and start then passes the size to end the loop. An empty field still yields one empty
    // piece.
    const size_t comma = std::min(field.find(',', start), field.size());
    const std::string_view piece = field.substr(start, comma - start);
    start = comma + 1;
    RDependency entry = Dependency(piece);
    if (entry.Name.empty()) {
      continue;
    }
    // Only the first piece named R is kept; its raw text keeps the white space and constraint that
    // the parse dropped.
    if (want_r && !r_found && entry.Name == "R") {
      parsed.r_text = piece;
      r_found = true;
    }
    parsed.entries.push_back(std::move(entry));
  }
  return parsed;
}

std::optional<description::Package> RDep(std::string_view file_text, std::string_view fallback) {
  // An empty file text falls back to the other text; the two are never merged.
  const std::string_view text = file_text.empty() ? fallback : file_text;
  if (text.empty()) {
    return std::nullopt;
  }
  auto parsed = description::UnmarshalPackage(text);
  if (!parsed) {
    slog::Default().Log(slog::Context(), kTraceLevel, "Error unmarshalling RDep", "error",
                        parsed.error().message());
    return std::nullopt;
  }
  return std::move(*parsed);
}

std::optional<std::vector<RDependency>> rewriteRDepends(
    const std::optional<description::Package>& r_requirement, const std::vector<RDependency>& depends) {
  return rewriteRDepends(r_requirement ? &*r_requirement : nullptr, depends);
}

std::optional<std::vector<RDependency>> rewriteRDepends(const description::Package* r_requirement,
                                                        std::span<const RDependency> depends) {
  if (r_requirement == nullptr) {
    return std::nullopt;
  }
  std::optional<std::vector<RDependency>> rewritten;
  for (size_t i = 0; i < depends.size(); ++i) {
    if (depends[i].Name != "R") {
      continue;
    }
    // The copy is made at the first R entry, so a list without one stays nullopt and the input is
    // never written.
    if (!rewritten) {
      rewritten.emplace(depends.begin(), depends.end());
    }
    (*rewritten)[i] = RDependency{.Name = "R",
                                  .Operator = std::string(RequirementOperator(*r_requirement)),
                                  .Version = r_requirement->Version.Raw};
  }
  return rewritten;
}

bool SatisfiesConstraintV3(const std::optional<description::Package>& requirement,
                           const util::Version& version) {
  return SatisfiesConstraintV3(requirement ? &*requirement : nullptr, version);
}

bool SatisfiesConstraintV3(const description::Package* requirement, const util::Version& version) {
  // Any missing part makes the check pass.
  if (!requirement || !requirement->Operator.Valid || !requirement->Version.Set || !version.Set) {
    return true;
  }
  // c is negative when version is older than the required one, so 3.4.4 against >= 3.5 fails case
  // 2.
  const int c = util::CompareVersionsNumeric(version, requirement->Version);
  switch (requirement->Operator.Int16) {
    case 0: return c == 0;
    case 1: return c > 0;
    case 2: return c >= 0;
    case 3: return c < 0;
    case 4: return c <= 0;
    // An unknown code is never met.
    default: return false;
  }
}

}  // namespace graph
