/*
 * Turns specifier text into a Specifiers set and answers questions about parsed sets.
 * newSpecifiers takes the last pre-release option, reads blank text as one empty group, splits on
 * "||", rewrites a lone "*" and, in the R flavour, every "-", then hands each segment to
 * parseGroup. parseGroup drops blank comma pieces, checks the whole group against the group
 * expression, then pulls out each clause with the clause expression and builds it through
 * newSpecifier and validate. One Grammar holding both compiled expressions is built on first use
 * and shared by every parse.
 */
#include "python-packaging/version/specifiers.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.hpp"
#include "internal/patterns.hpp"

namespace pypkg::version {
namespace {

// The operators of the grammar. Longer spellings come first because alternatives
// are tried left to right; the last is the bare version.
constexpr std::array<std::string_view, 10> kOrderedOperators = {
    "===", "==", "!=", "<=", ">=", "~=", "<", ">", "=", ""};

// True when some entry of `list`, mapped through `spelling`, equals `op`; the projection lets one
// helper search both the string array and the operator table.
constexpr bool contains(auto list, std::string_view op, auto spelling) {
  return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return spelling(entry) == op; });
}

// The grammar may name only operators that have a function, and all of them.
constexpr bool operatorsInSync() {
  const auto of_table = [](const OperatorSpelling& e) { return e.spelling; };
  const auto of_list = [](std::string_view e) { return e; };
  // Checks both directions, so an operator missing from either list stops the build at the
  // static_assert below rather than failing at parse time.
  return std::all_of(kOrderedOperators.begin(), kOrderedOperators.end(),
                     [&](std::string_view op) { return contains(kOperators, op, of_table); }) &&
         std::all_of(kOperators.begin(), kOperators.end(), [&](const OperatorSpelling& e) {
           return contains(kOrderedOperators, e.spelling, of_list);
         });
}
static_assert(operatorsInSync(), "the grammar's operator list is out of sync with the operator table");

// An operand of "===": anything up to white space, ",", ";" or ")". It holds no
// "|" either: groups are split at "||" before clauses are read, so an operand
// ending in "|" would print beside the separator as "|||" and read back as
// other groups.
constexpr std::string_view kArbitraryOperand = R"([^\s,;)|]+)";

// The groups of one clause match.
struct ClauseMatch {
  std::string_view text;
  std::string_view arbitrary_op;
  std::string_view arbitrary;
  std::string_view op;
  std::string_view version;
};

class Grammar {
 public:
  // Looks up each named group's index once; submatches_ is the highest index plus one, so every
  // Match call fills group 0 and all four named groups.
  Grammar() : clause_(clauseExpression()), group_(groupExpression()) {
    const auto& names = clause_.NamedCapturingGroups();
    arbitrary_op_ = names.at("arbitraryop");
    arbitrary_ = names.at("arbitrary");
    op_ = names.at("operator");
    version_ = names.at("version");
    submatches_ = std::max({arbitrary_op_, arbitrary_, op_, version_}) + 1;
  }

  // A whole group: clauses separated by commas, white space around them, an
  // optional trailing comma.
  bool MatchesGroup(std::string_view text) const {
    // The expression carries ^ and $, so although the match is unanchored the whole text must fit;
    // no submatches are asked for.
    return group_.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr,
                        0);
  }

  // Every non-overlapping clause match, left to right.
  std::vector<ClauseMatch> Clauses(std::string_view text) const {
    std::vector<ClauseMatch> out;
    std::vector<re2::StringPiece> sub(static_cast<std::size_t>(submatches_));
    const re2::StringPiece input(text.data(), text.size());
    std::size_t pos = 0;
    // Each search starts at `pos` in the full input, so offsets in `sub` are relative to the start
    // of `text`.
    while (pos <= text.size() &&
           clause_.Match(input, pos, text.size(), RE2::UNANCHORED, sub.data(), submatches_)) {
      const auto view = [&](int i) {
        const re2::StringPiece& p = sub[static_cast<std::size_t>(i)];
        return std::string_view(p.data(), p.size());
      };
      out.push_back({view(0), view(arbitrary_op_), view(arbitrary_), view(op_), view(version_)});
      // A clause is never empty; stepping at least one byte keeps that from mattering.
      pos = std::max(static_cast<std::size_t>(sub[0].end() - input.begin()), pos + 1);
    }
    return out;
  }

 private:
  // Gives "===|==|!=|<=|>=|~=|<|>|=|"; the empty last alternative lets a bare version match with
  // an empty operator group.
  static std::string operatorAlternation() { return fmt::format("{}", fmt::join(kOrderedOperators, "|")); }

  static std::string clauseExpression() {
    // The "===" branch comes first, so "===abc" is read as arbitrary equality and never as "=="
    // followed by an operand "=abc"; (?i) makes operators and version letters case-insensitive.
    return fmt::format(
        R"((?i)(?:(?P<arbitraryop>===){0}*(?P<arbitrary>{1})|(?P<operator>({2})){0}*(?P<version>{3}(\.\*)?)))",
        kSpaceClass, kArbitraryOperand, operatorAlternation(), kVersionPattern);
  }

  static std::string groupExpression() {
    // The clause again, but with unnamed groups, since it appears twice in the group pattern
    // below.
    const std::string clause = fmt::format(R"((?:==={0}*{1}|({2}){0}*({3}(\.\*)?)))", kSpaceClass,
                                           kArbitraryOperand, operatorAlternation(), kVersionPattern);
    // Optional clauses separated by commas with white space around each, an optional trailing
    // comma, and white space at both ends.
    return fmt::format(R"((?i)^{0}*(?:{1}{0}*(?:,{0}*{1}{0}*)*,?)?{0}*$)", kSpaceClass, clause);
  }

  RE2 clause_;
  RE2 group_;
  int arbitrary_op_ = 0;
  int arbitrary_ = 0;
  int op_ = 0;
  int version_ = 0;
  int submatches_ = 0;
};

const Grammar& grammar() {
  static const Grammar g;
  return g;
}

// Always returns at least one piece, empty pieces included: "a||b" gives "a", "b"; "a||" gives
// "a", ""; "" gives one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = text.find(separator);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return out;
    }
    text.remove_prefix(at + separator.size());
  }
}

bool isBlank(std::string_view text) {
  return core::trim_space(text).empty();
}

// A trailing ".*" marks a wildcard and is cut before parsing, so "1.2.*" parses "1.2".
core::Status validate(std::string_view op, std::string_view operand) {
  const bool wildcard = operand.size() >= 2 && operand.ends_with(".*");
  const std::string_view text = wildcard ? operand.substr(0, operand.size() - 2) : operand;
  const auto v = Parse(text);
  if (!v) {
    return core::fail(core::wrapf(v.error(), "version parse error ({}): {}", text, v.error()));
  }
  // The empty operator, "=", "==" and "!=" accept a wildcard unless the version is a pre- or
  // post-release or has a local label.
  if (op.empty() || op == "=" || op == "==" || op == "!=") {
    if (wildcard && (v->IsPreRelease() || v->IsPostRelease() || !v->Local().empty())) {
      return core::fail(
          "the (non)equality operators don't allow to use a wild card and a pre, dev, post, or local version "
          "together");
    }
    return {};
  }
  // "~=1" fails and "~=1.0" passes; "~=1.*" falls to the wildcard branch and fails.
  if (op == "~=" && !wildcard) {
    if (v->Release().size() < 2) {
      return core::fail("the compatible operator requires at least two digits in the release segment");
    }
  } else if (wildcard) {
    return core::fail("a wild card is not allowed");
  }
  if (!v->Local().empty()) {
    return core::fail("local versions cannot be specified");
  }
  return {};
}

// An "===" clause skips both the sanitiser and validation; any other operand is sanitised first,
// and the sanitised text is what is validated and stored.
core::Result<Specifier> newSpecifier(const ClauseMatch& m, Sanitizer sanitize) {
  if (!m.arbitrary.empty()) {
    // Arbitrary equality compares text; its operand is taken as it stands.
    return Specifier(std::string(m.arbitrary_op), std::string(m.arbitrary), std::string(m.text),
                     operatorFunc(m.arbitrary_op));
  }
  std::string operand = sanitize(m.version);
  if (auto valid = validate(m.op, operand); !valid) {
    return core::fail(valid.error());
  }
  return Specifier(std::string(m.op), std::move(operand), std::string(m.text), operatorFunc(m.op));
}

core::Result<std::vector<Specifier>> parseGroup(std::string_view segment, Sanitizer sanitize,
                                                bool only_segment) {
  // Blank pieces between commas are dropped: " >=1 , , <2" becomes " >=1 , <2".
  std::string joined;
  for (std::string_view piece : split(segment, ",")) {
    if (!isBlank(piece)) {
      if (!joined.empty()) {
        joined += ',';
      }
      joined += piece;
    }
  }
  if (joined.empty()) {
    // A group with only blank pieces, such as ", ,", is an empty group that accepts every version,
    // but only when it is the sole segment; ">=1 || ," fails.
    if (only_segment) {
      return std::vector<Specifier>();
    }
    return core::fail("improper constraint: {} has no constraints in it (an empty || segment is not allowed)",
                      core::quote(segment));
  }
  // The whole-group check comes first because Clauses alone would skip any stray text lying
  // between matches.
  if (!grammar().MatchesGroup(joined)) {
    return core::fail("improper constraint: {}", segment);
  }
  std::vector<Specifier> group;
  for (const ClauseMatch& clause : grammar().Clauses(joined)) {
    auto specifier = newSpecifier(clause, sanitize);
    if (!specifier) {
      return core::fail(specifier.error());
    }
    group.push_back(*std::move(specifier));
  }
  return group;
}

core::Result<Specifiers> newSpecifiers(std::string_view text, Sanitizer sanitize, Options options,
                                       bool r_flavour) {
  // Options apply in order; with no options the policy stays kNone.
  PreReleases policy = PreReleases::kNone;
  for (const PreReleaseOption& option : options) {
    policy = option.policy;
  }
  if (isBlank(text)) {
    return Specifiers({{}}, policy);  // the universal set: one empty group
  }
  const std::vector<std::string_view> segments = split(text, "||");
  // Catches leading, trailing and doubled separators, as in "||1.0", "1.0||" and "1.0|| ||2.0".
  if (std::any_of(segments.begin(), segments.end(), isBlank)) {
    return core::fail(
        "improper constraint: empty || segment in {} (a leading, trailing or doubled || is not allowed)",
        core::quote(text));
  }
  std::vector<std::vector<Specifier>> groups;
  for (std::string_view written : segments) {
    std::string segment(written);
    // Only a segment that is "*" after trimming is rewritten; every other segment keeps its
    // surrounding white space for parseGroup.
    if (core::trim_space(segment) == "*") {
      segment = ">=0.0.0";
    }
    // The replacement runs before parsing, so it reaches "===" operands too.
    if (r_flavour) {
      std::replace(segment.begin(), segment.end(), '-', '.');
    }
    auto group = parseGroup(segment, sanitize, segments.size() == 1);
    if (!group) {
      return core::fail(group.error());
    }
    groups.push_back(*std::move(group));
  }
  return Specifiers(std::move(groups), policy);
}

// The sanitiser NewSpecifiers passes, which leaves operands unchanged.
std::string identity(std::string_view text) {
  return std::string(text);
}

}  // namespace

std::string_view String(PreReleases policy) {
  switch (policy) {
    case PreReleases::kNone: return "none";
    case PreReleases::kTrue: return "true";
    case PreReleases::kFalse: return "false";
  }
  return "unknown";
}

Specifier::Specifier(std::string op, std::string operand, std::string original, OperatorFunc fn)
    : op_(std::move(op)), operand_(std::move(operand)), original_(std::move(original)), fn_(fn) {}

// An explicit policy wins; "!=" and wildcard "==" refuse pre-releases; otherwise, when the operand
// has an exact version, the answer follows whether that version is a pre-release, and kNone when
// it has none.
PreReleases Specifier::PreReleases() const {
  if (pre_ != version::PreReleases::kNone) {
    return pre_;
  }
  if (op_ == "!=" || (op_ == "==" && operand_.wildcard)) {
    return version::PreReleases::kFalse;
  }
  const version::Version* v = operand_.exact();
  if (v == nullptr) {
    return version::PreReleases::kNone;
  }
  return v->IsPreRelease() ? version::PreReleases::kTrue : version::PreReleases::kFalse;
}

// Built from each clause's String, not its Original, so white space inside clauses is lost: " >=
// 1.0 , <2" prints as ">=1.0,<2".
std::string Specifiers::String() const {
  std::string out;
  for (std::size_t g = 0; g < specifiers_.size(); ++g) {
    if (g > 0) {
      out += "||";
    }
    for (std::size_t c = 0; c < specifiers_[g].size(); ++c) {
      if (c > 0) {
        out += ',';
      }
      out += specifiers_[g][c].String();
    }
  }
  return out;
}

std::size_t Specifiers::Len() const {
  std::size_t n = 0;
  for (const auto& group : specifiers_) {
    n += group.size();
  }
  return n;
}

std::vector<Specifier> Specifiers::List() const {
  std::vector<Specifier> out;
  out.reserve(Len());
  for (const auto& group : specifiers_) {
    out.insert(out.end(), group.begin(), group.end());
  }
  return out;
}

// The zero set, with no groups, accepts everything; a set holding one empty group accepts
// everything as well, because all_of over no clauses is true.
bool Specifiers::Check(const version::Version& v) const {
  if (specifiers_.empty()) {
    return true;
  }
  return std::any_of(specifiers_.begin(), specifiers_.end(), [&](const std::vector<Specifier>& group) {
    return std::all_of(group.begin(), group.end(), [&](const Specifier& s) { return s.Check(v); });
  });
}

// Only kTrue from a clause carries through to the set; a clause's kFalse leaves the result at
// kNone.
PreReleases Specifiers::PreReleases() const {
  if (pre_releases_ != version::PreReleases::kNone) {
    return pre_releases_;
  }
  for (const auto& group : specifiers_) {
    for (const Specifier& s : group) {
      if (s.PreReleases() == version::PreReleases::kTrue) {
        return version::PreReleases::kTrue;
      }
    }
  }
  return version::PreReleases::kNone;
}

core::Result<Specifiers> NewSpecifiers(std::string_view text, Options options) {
  return newSpecifiers(text, identity, options, false);
}

core::Result<Specifiers> NewSpecifiersWithSanitizer(std::string_view text, Sanitizer sanitize,
                                                    Options options) {
  return newSpecifiers(text, sanitize, options, false);
}

// The R entry point: the same parse, with every "-" in a segment read as "." before grouping.
core::Result<Specifiers> NewRSpecifiers(std::string_view text, Sanitizer sanitize, Options options) {
  return newSpecifiers(text, sanitize, options, true);
}

}  // namespace pypkg::version
