/*
 * Parses R dependency text with RE2 patterns that are compiled once and shared by every call.
 * UnmarshalPackage takes one entry, reads the constraint inside its parentheses, drops the
 * operator and parses the version. GetR and ReplaceR split a Depends field on commas with
 * trimmedPieces and pick out R entries with isREntry. GetR then parses the first usable R entry,
 * while ReplaceR rebuilds the field around a given R entry.
 */
#include "store/storetypes/rdeps.hpp"

#include <vector>

#include <re2/re2.h>

#include "core/text.hpp"

namespace storetypes {

namespace {

// entry captures a name without "(" and the whole parenthesised rest. constraint takes an optional
// ==, <, <=, > or >= and then everything after it as the version.
struct Expressions {
  RE2 entry{R"(^([^\(]+)\((.+)\)$)"};
  RE2 constraint{R"((==|<=?|>=?)?\s*(.+))"};
  // Only the entry named exactly "R" with a constraint: "myR (>= 1.0)" is a
  // package of its own, and a bare "R" carries no requirement.
  RE2 r_entry{R"(^R\s*\()"};
};

const Expressions& expressions() {
  // A function-local static is initialised once, and that initialisation is thread-safe, so the
  // patterns compile on first use only.
  static const Expressions compiled;
  return compiled;
}

bool isREntry(std::string_view piece) {
  return RE2::PartialMatch(piece, expressions().r_entry);
}

// The pieces of a field between commas, each trimmed.
std::vector<std::string_view> trimmedPieces(std::string_view field) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Using <= yields a final empty piece after a trailing comma, and one empty piece for an empty
  // field. For example, "a," gives "a" and "".
  while (start <= field.size()) {
    // find returns npos for the last piece, and min clamps it to the end.
    const size_t comma = std::min(field.find(',', start), field.size());
    pieces.push_back(core::trim_space(field.substr(start, comma - start)));
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

core::Result<util::Version> UnmarshalPackage(std::string_view entry) {
  std::string text(entry);
  // Removing newlines lets an entry wrapped across lines, such as "R (>=\n 3.5.0)", still match.
  std::erase(text, '\n');
  re2::StringPiece inside;
  // An entry without parentheses, such as "methods", gives an unset version rather than an error.
  if (!RE2::FullMatch(text, expressions().entry, nullptr, &inside)) {
    return util::Version{};
  }
  const std::string_view constraint = core::trim_space({inside.data(), inside.size()});
  re2::StringPiece version;
  // "R ( )" leaves an empty constraint after trimming, which (.+) cannot match, so this fails.
  if (!RE2::PartialMatch(constraint, expressions().constraint, nullptr, &version)) {
    return core::fail(
        "error resolving package dependency constraint: too few components found when parsing "
        "operator/version from {}",
        constraint);
  }
  // "!= 1.0" matches with no operator, so the whole text reaches the version parser, and its
  // rejection becomes the error below.
  auto parsed = util::ParseNewVersion({version.data(), version.size()});
  if (!parsed) {
    return core::fail("error resolving package dependency constraint: {}", parsed.error().message());
  }
  return std::move(*parsed);
}

util::Version GetR(std::string_view depends) {
  for (const std::string_view piece : trimmedPieces(depends)) {
    if (!isREntry(piece)) {
      continue;
    }
    // Parse errors and unset versions are skipped, so the first R entry that gives a set version
    // wins.
    if (auto version = UnmarshalPackage(piece); version && version->Set) {
      return std::move(*version);
    }
  }
  return util::Version{};
}

std::pair<std::string, util::Version> ReplaceR(std::string_view r_entry, std::string_view depends) {
  if (r_entry.empty()) {
    return {std::string(depends), util::Version{}};
  }
  // A failed parse is turned into an unset version, and the entry text is still used.
  util::Version version = UnmarshalPackage(r_entry).value_or(util::Version{});
  if (depends.empty()) {
    return {std::string(r_entry), std::move(version)};
  }
  std::string joined;
  bool replaced = false;
  const auto append = [&joined](std::string_view piece) {
    if (!joined.empty()) {
      joined += ", ";
    }
    joined += piece;
  };
  // Every R entry is replaced, so two of them give two copies of r_entry; empty pieces are
  // dropped.
  for (const std::string_view piece : trimmedPieces(depends)) {
    if (isREntry(piece)) {
      append(r_entry);
      replaced = true;
    } else if (!piece.empty()) {
      append(piece);
    }
  }
  // When no R entry is present, r_entry goes last, as in "stats, utils, R (>= 3.5.0)".
  if (!replaced) {
    append(r_entry);
  }
  return {std::move(joined), std::move(version)};
}

}  // namespace storetypes
