/*
 * Parses and rewrites the dependency fields of an R package field set. UnmarshalPackage splits one
 * entry into name, operator and version. Package::UnmarshalControl wraps it for list decoding and
 * turns failures into empty packages, and FieldSetWithLinks::Unmarshal decodes each of the five
 * fields into such lists. rewriteFS runs that decode, drops the empty packages, rebuilds the texts
 * with Dependencies and re-encodes the field set; if either the decode or the encode fails, it
 * returns the input text.
 */
#include "description/dependency/dependency.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "dcf/dcf.hpp"
#include "slog/logger.hpp"

namespace dependency {

namespace {

struct Expressions {
  // entry takes everything before the first "(" as the name, and the text inside the parentheses
  // that end the entry as the constraint. constraint takes an optional "==", "<", "<=", ">" or
  // ">=", then the rest as the version.
  RE2 entry{R"(^([^\(]+)\((.+)\)$)"};
  RE2 constraint{R"((==|<=?|>=?)?\s*(.+))"};
};

const Expressions& expressions() {
  // Compiled once, on first use; a function-local static is initialised thread-safely.
  static const Expressions compiled;
  return compiled;
}

std::string_view view(re2::StringPiece piece) { return {piece.data(), piece.size()}; }

bool containsSpace(std::string_view text) {
  while (!text.empty()) {
    // Runes that do not decode are skipped by their byte size rather than treated as space.
    const core::Rune rune = core::decode_rune(text);
    if (rune.valid && core::is_space(rune.value)) {
      return true;
    }
    text.remove_prefix(rune.size);
  }
  return false;
}

constexpr std::string_view kStrip = "\n\r\t ";

std::vector<Package> decodeEntries(std::string_view field) {
  // Entries never fail to decode (a bad one stays empty), so neither does the list.
  return dcf::DecodeList<Package>(field, ",", kStrip).value_or(std::vector<Package>{});
}

}  // namespace

core::Result<Package> UnmarshalPackage(std::string_view entry) {
  std::string text(entry);
  // Newlines are removed first, so an entry wrapped over lines, such as "pkg (>=\n1.0)", matches
  // as one entry.
  std::erase(text, '\n');
  Package package;
  re2::StringPiece name;
  re2::StringPiece inside;
  if (RE2::FullMatch(text, expressions().entry, &name, &inside)) {
    package.Name = core::trim_space(view(name));
    const std::string_view constraint = core::trim_space(view(inside));
    re2::StringPiece op;
    re2::StringPiece version;
    // Fails when the parenthesised text is only white space, e.g. "pkg ( )", because the version
    // needs at least one character once trimmed.
    if (!RE2::PartialMatch(constraint, expressions().constraint, &op, &version)) {
      return core::fail(
          "error resolving package dependency constraint: too few components found when parsing "
          "operator/version from {}",
          constraint);
    }
    package.Operator = op.empty() ? "==" : std::string(view(op));
    package.Version = view(version);
  } else {
    package.Name = text;
  }
  // Without parentheses the name is the whole text, untrimmed. Leading or trailing space therefore
  // fails this check unless the caller stripped it first.
  if (containsSpace(package.Name)) {
    return core::fail("error resolving package dependency constraint '{}': whitespace in name", text);
  }
  return package;
}

core::Status Package::UnmarshalControl(std::string_view piece) {
  auto parsed = UnmarshalPackage(piece);
  if (!parsed) {
    slog::Default().Debug("error unmarshaling package dependency constraint", "error",
                          parsed.error().message());
    *this = Package{};
    return {};
  }
  *this = std::move(*parsed);
  return {};
}

core::Status FieldSetWithLinks::Unmarshal(std::string_view text) {
  rsftypes::ShortDescription fields;
  // Decodes into a local first, so a failure leaves every member untouched.
  CORE_TRY(fields.Unmarshal(text));
  Fields = std::move(fields);
  Depends = decodeEntries(Fields.Depends);
  Imports = decodeEntries(Fields.Imports);
  Suggests = decodeEntries(Fields.Suggests);
  LinkingTo = decodeEntries(Fields.LinkingTo);
  Enhances = decodeEntries(Fields.Enhances);
  return {};
}

DependencyTexts Dependencies(std::span<const PackageLinkRecord> records) {
  DependencyTexts texts;
  const auto field = [&texts](PackageLinkType type) -> std::string& {
    switch (type) {
      case PackageLinkType::kDepends: return texts.Depends;
      case PackageLinkType::kSuggests: return texts.Suggests;
      case PackageLinkType::kLinkingTo: return texts.LinkingTo;
      case PackageLinkType::kEnhances: return texts.Enhances;
      // Imports is also the fallback for any value outside the named cases.
      case PackageLinkType::kImports: break;
    }
    return texts.Imports;
  };
  for (const PackageLinkRecord& record : records) {
    std::string& text = field(record.LinkType);
    // Separators go only between entries: records {Depends, "R", ">=", "3.0"} then {Depends,
    // "utils", "", ""} give "R (>= 3.0), utils".
    if (!text.empty()) {
      text += ", ";
    }
    text += record.Name;
    // An operator without a version, or a version without an operator, writes the bare name.
    if (!record.Operator.empty() && !record.Version.empty()) {
      text += fmt::format(" ({} {})", record.Operator, record.Version);
    }
  }
  return texts;
}

std::string rewriteFS(std::string_view field_set, bool trim_system_reqs) {
  FieldSetWithLinks decoded;
  if (auto status = decoded.Unmarshal(field_set); !status) {
    slog::Default().Debug("error unmarshaling fieldset", "error", status.error().message());
    return std::string(field_set);
  }
  const std::pair<PackageLinkType, const std::vector<Package>*> lists[] = {
      {PackageLinkType::kImports, &decoded.Imports},     {PackageLinkType::kDepends, &decoded.Depends},
      {PackageLinkType::kSuggests, &decoded.Suggests},   {PackageLinkType::kLinkingTo, &decoded.LinkingTo},
      {PackageLinkType::kEnhances, &decoded.Enhances},
  };
  std::vector<PackageLinkRecord> records;
  for (const auto& [type, packages] : lists) {
    for (const Package& package : *packages) {
      // Entries that failed to parse were left with empty names and are dropped here.
      if (!package.Name.empty()) {
        records.push_back({type, package.Name, package.Operator, package.Version});
      }
    }
  }
  DependencyTexts texts = Dependencies(records);
  rsftypes::ShortDescription& fields = decoded.Fields;
  fields.Depends = std::move(texts.Depends);
  fields.Imports = std::move(texts.Imports);
  fields.Suggests = std::move(texts.Suggests);
  fields.LinkingTo = std::move(texts.LinkingTo);
  fields.Enhances = std::move(texts.Enhances);
  if (trim_system_reqs) {
    fields.SystemReqs = core::trim_space(fields.SystemReqs);
  }
  auto encoded = fields.Marshal();
  if (!encoded) {
    slog::Default().Debug("error marshaling fieldset", "error", encoded.error().message());
    return std::string(field_set);
  }
  return std::move(*encoded);
}

}  // namespace dependency
