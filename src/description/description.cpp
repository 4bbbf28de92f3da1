/*
 * Decodes an R package's DESCRIPTION file and its dependency entries. A key-to-member table drives
 * the generic DCF decoder for the full record, and two expressions, compiled once, split an entry
 * into name, operator and version. ParseDepsWithSystemReqs reads thirteen fields in one pass into
 * an owned string with offset spans, so its result keeps no view of the input. Entry parsing fails
 * on bad input, and UnmarshalControl turns that failure into a DEBUG log line; the last three
 * functions test names against fixed sets of R's shipped packages.
 */
#include "description/description.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <absl/container/flat_hash_set.h>
#include <re2/re2.h>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "dcf/dcf.hpp"
#include "slog/logger.hpp"
#include "timetext/timetext.hpp"

namespace description {

namespace {

constexpr std::array<dcf::TextField<DescriptionPlain>, 31> kPlainFields = {{
    {"Encoding", &DescriptionPlain::Encoding},
    {"Package", &DescriptionPlain::Package},
    {"Type", &DescriptionPlain::Type},
    {"Title", &DescriptionPlain::Title},
    {"Version", &DescriptionPlain::Version},
    {"Date", &DescriptionPlain::Date},
    {"Authors@R", &DescriptionPlain::AuthorsR},
    {"License", &DescriptionPlain::License},
    {"BugReports", &DescriptionPlain::BugReports},
    {"URL", &DescriptionPlain::URL},
    {"Description", &DescriptionPlain::Description},
    {"Depends", &DescriptionPlain::Depends},
    {"Imports", &DescriptionPlain::Imports},
    {"Suggests", &DescriptionPlain::Suggests},
    {"LinkingTo", &DescriptionPlain::LinkingTo},
    {"Enhances", &DescriptionPlain::Enhances},
    {"LazyData", &DescriptionPlain::LazyData},
    {"NeedsCompilation", &DescriptionPlain::NeedsCompilation},
    {"Packaged", &DescriptionPlain::Packaged},
    {"Priority", &DescriptionPlain::Priority},
    {"Author", &DescriptionPlain::Author},
    {"Maintainer", &DescriptionPlain::Maintainer},
    {"Repository", &DescriptionPlain::Repository},
    {"Date/Publication", &DescriptionPlain::DatePublication},
    {"SystemRequirements", &DescriptionPlain::SystemReqs},
    {"RemoteSha", &DescriptionPlain::RemoteSha},
    {"Collate", &DescriptionPlain::Collate},
    {"biocViews", &DescriptionPlain::BiocViews},
    {"Built", &DescriptionPlain::Built},
    {"Archs", &DescriptionPlain::Archs},
    {"OS_type", &DescriptionPlain::OSType},
}};

// The fields that lose their trailing line breaks.
constexpr std::string DescriptionPlain::*kTrimmedFields[] = {
    &DescriptionPlain::Depends,    &DescriptionPlain::Imports,  &DescriptionPlain::Suggests,
    &DescriptionPlain::LinkingTo,  &DescriptionPlain::Enhances, &DescriptionPlain::License,
    &DescriptionPlain::SystemReqs,
};

// The parse error passes through unchanged; a parsed time comes back with its offset and with
// Valid set.
core::Result<storetypes::NullTime> validTime(const core::Result<timetext::ZonedTime>& time) {
  if (!time) {
    return std::unexpected(time.error());
  }
  return storetypes::NullTime{.Time = time->time, .Offset = time->offset, .Valid = true};
}

// Decodes rune by rune so the space test sees whole characters rather than single bytes. An
// invalid rune is stepped over by its size and never counts as space.
bool containsSpace(std::string_view text) {
  while (!text.empty()) {
    const core::Rune rune = core::decode_rune(text);
    if (rune.valid && core::is_space(rune.value)) {
      return true;
    }
    text.remove_prefix(rune.size);
  }
  return false;
}

struct Expressions {
  // The name is all text before the first "(" and must be nonempty. The greedy (.+) runs to the
  // last ")", after which only whitespace may follow. "pkg()" does not match, since the constraint
  // needs at least one character.
  RE2 entry{R"(^([^\(]+)\((.+)\)\s*$)"};
  // The operator is optional and can only be "==", "<", "<=", ">" or ">=". Every nonempty text
  // therefore matches, with an empty operator when none leads, so "!= 1.0" gives the version text
  // "!= 1.0".
  RE2 constraint{R"((==|<=?|>=?)?\s*(.+))"};
};

const Expressions& expressions() {
  static const Expressions compiled;
  return compiled;
}

// The operator and version of a constraint such as ">= 1.0".
core::Status resolveConstraint(std::string_view constraint, Package& package) {
  re2::StringPiece op;
  re2::StringPiece version;
  // The constraint arrives trimmed, so only an empty one, as in "pkg ( )", fails here.
  if (!RE2::PartialMatch(constraint, expressions().constraint, &op, &version)) {
    return core::fail("Too few components found when parsing operator/version from {}", constraint);
  }
  // The captured operator is always one this function knows, so Valid is set on every match. No
  // operator gives code 0, so "pkg (1.0)" reads as ==.
  const std::optional<std::int16_t> code = OperatorFromString({op.data(), op.size()});
  package.Operator = storetypes::NullInt16{.Int16 = code.value_or(0), .Valid = code.has_value()};
  auto parsed = util::ParseNewVersion({version.data(), version.size()});
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  package.Version = std::move(*parsed);
  return {};
}

}  // namespace

core::Status DescriptionPlain::CleanUnmarshal(std::string_view text) {
  return dcf::DecodeFields(text, *this, kPlainFields, kTrimmedFields);
}

core::Result<storetypes::NullTime> DescriptionPlain::ParseDate() const {
  return validTime(timetext::Parse(timetext::Layout::kDate, Date));
}

core::Result<storetypes::NullTime> DescriptionPlain::ParseDatePublication() const {
  // The zone-name layout is tried first; if it fails, the plain date-time result, success or
  // error, is the one returned.
  auto zoned = timetext::Parse(timetext::Layout::kDateTimeZoneName, DatePublication);
  if (!zoned) {
    zoned = timetext::Parse(timetext::Layout::kDateTime, DatePublication);
  }
  return validTime(zoned);
}

std::optional<std::int16_t> OperatorFromString(std::string_view text) {
  if (text.empty() || text == "==") return 0;
  if (text == ">") return 1;
  if (text == ">=") return 2;
  if (text == "<") return 3;
  if (text == "<=") return 4;
  return std::nullopt;
}

core::Result<Package> UnmarshalPackage(std::string_view entry) {
  std::string text(entry);
  // Line feeds are removed first so that a constraint broken over lines, "pkg (>=\n 1.0)", matches
  // as "pkg (>= 1.0)"; other whitespace stays.
  std::erase(text, '\n');
  Package package;
  re2::StringPiece name;
  re2::StringPiece constraint;
  // Without a full match the whole text, untrimmed, becomes the name, so " pkg" and "pkg ()" then
  // fail the space check.
  if (RE2::FullMatch(text, expressions().entry, &name, &constraint)) {
    package.Name = core::trim_space({name.data(), name.size()});
    if (auto resolved = resolveConstraint(core::trim_space({constraint.data(), constraint.size()}), package);
        !resolved) {
      return core::fail("Error resolving package dependency constraint: {}", resolved.error().message());
    }
  } else {
    package.Name = text;
  }
  if (containsSpace(package.Name)) {
    return core::fail("Error resolving package dependency constraint '{}': whitespace in name", text);
  }
  return package;
}

core::Status Package::UnmarshalControl(std::string_view piece) {
  auto parsed = UnmarshalPackage(piece);
  if (!parsed) {
    slog::Default().Debug("error unmarshaling package dependency constraint", "error",
                          parsed.error().message());
    return {};
  }
  *this = std::move(*parsed);
  return {};
}

bool Package::Equals(const Package& other) const {
  return Name == other.Name && Version.Equals(other.Version) && Operator.Int16 == other.Operator.Int16 &&
         Operator.Valid == other.Operator.Valid;
}

ParsedFieldSet ParseDepsWithSystemReqs(std::string_view text) {
  // The order must match the Field enum, because a key's position is its index into spans_.
  static constexpr std::array<std::string_view, ParsedFieldSet::kFieldCount> kKeys = {
      "SystemRequirements",
      "Depends",
      "Imports",
      "Suggests",
      "LinkingTo",
      "Enhances",
      "License",
      "NeedsCompilation",
      "Priority",
      "Archs",
      "OS_type",
      "License_is_FOSS",
      "License_restricts_use",
  };
  ParsedFieldSet result;
  std::string& storage = result.storage_;
  // Every byte of a value comes from its own input line, and each field line
  // leaves out at least its key, so the values fit in a block of the input's size.
  storage.reserve(text.size());
  // The span of the field being read. It is null after a field line that is not one of the
  // thirteen keys, so that line's continuation lines are skipped.
  ParsedFieldSet::Span* current = nullptr;
  // Set by the first field line. Before it, blank lines are skipped; after it, a blank line ends
  // the paragraph.
  bool begun = false;
  while (!text.empty()) {
    const std::string_view line = dcf::NextLine(text);
    if (dcf::IsEmptyLine(line)) {
      if (begun) {
        break;
      }
      continue;
    }
    if (line.front() == '#') {
      continue;
    }
    // An unindented line starts a field and ends the one before, even when it has no colon or an
    // unknown key.
    if (line.front() != ' ' && line.front() != '\t') {
      begun = true;
      current = nullptr;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        continue;
      }
      const auto key = std::ranges::find(kKeys, core::trim_space(line.substr(0, colon)));
      if (key == kKeys.end()) {
        continue;
      }
      const std::string_view value = core::trim_space(line.substr(colon + 1));
      // A repeated key points its span at the new value; the earlier bytes stay in storage,
      // unused.
      current = &result.spans_[key - kKeys.begin()];
      *current = {storage.size(), value.size()};
      storage.append(value);
      continue;
    }
    if (current == nullptr) {
      continue;
    }
    // A continuation of the field just read, whose value ends the storage.
    const std::string_view rest = dcf::ContinuationText(line);
    // The size check keeps back() off empty storage. Trace "Depends: a,\n b": storage holds "a,",
    // then gets "\n", "b" and "\n", giving "a,\nb\n".
    if (current->size != 0 && storage.back() != '\n') {
      storage += '\n';
    }
    storage.append(rest);
    storage += '\n';
    current->size = storage.size() - current->begin;
  }
  return result;
}

bool IsBasePackage(std::string_view name) {
  static const absl::flat_hash_set<std::string_view> kBase = {
      "base",    "compiler", "datasets", "graphics", "grDevices", "grid",         "methods", "parallel",
      "splines", "stats",    "stats4",   "tcltk",    "tools",     "translations", "utils",
  };
  return kBase.contains(name);
}

bool IsRecommendedPackage(std::string_view name) {
  static const absl::flat_hash_set<std::string_view> kRecommended = {
      "boot",   "class", "cluster", "codetools", "foreign", "KernSmooth", "lattice",  "MASS",
      "Matrix", "mgcv",  "nlme",    "nnet",      "rpart",   "spatial",    "survival",
  };
  return kRecommended.contains(name);
}

bool IsCRANDependencyName(std::string_view name) {
  // An empty name is in neither set, so it counts as a CRAN name.
  return name != "R" && !IsBasePackage(name) && !IsRecommendedPackage(name);
}

}  // namespace description
