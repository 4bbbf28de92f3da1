#include "requirements/requirements.hpp"

#include <algorithm>
#include <utility>

#include <absl/strings/str_join.h>
#include <re2/re2.h>

#include "core/text.hpp"
#include "requirements/lines.hpp"
#include "requirements/text.hpp"
#include "util/join.hpp"
#include "util/redact.hpp"

namespace requirements {
namespace {

// The patterns are ASCII and read the text as bytes, so that "." also runs over
// bytes that are no UTF-8 (a Latin-1 comment is still a comment).
RE2::Options bytewise() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// Patterns of the line grammar (\w and \s are ASCII).
struct Patterns {
  RE2 line{R"(^(?P<packageName>[\w\-\.]*)\s*(?P<specs>(===|==|!=|>=|<=|~=|>|<).*)?\s*$)", bytewise()};
  RE2 comment{R"((^|\s*)#.*$)", bytewise()};
  RE2 extras{R"(\[([\s\w,\-]*)\])", bytewise()};
  RE2 option{R"(--[\w,\[\]\-="/'_:.]*\s*)", bytewise()};
};

const Patterns& patterns() {
  static const Patterns kPatterns;
  return kPatterns;
}

std::string removeAll(std::string text, const RE2& pattern) {
  RE2::GlobalReplace(&text, pattern, "");
  return text;
}

}  // namespace

jsonenc::Value Requirement::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  out["name"] = Name;
  if (!Extras.empty()) {
    out["extras"] = Extras;
  }
  out["specs"] = Specs;
  if (!Markers.empty()) {
    jsonenc::Value clauses = jsonenc::Value::array();
    for (const markers::Clause& clause : Markers) {
      clauses.push_back(clause.ToJSON());
    }
    out["markers"] = std::move(clauses);
  }
  return out;
}

const NameSet& KnownDirectives() {
  static const NameSet kNames{"include", "since", "environment"};
  return kNames;
}

const NameSet& ValidExtras() {
  static const NameSet kNames{"suggests", "depends", "imports", "linking-to", "all"};
  return kNames;
}

const NameSet& ValidExtrasWithNone() {
  static const NameSet kNames = [] {
    NameSet names = ValidExtras();
    names.insert("none");
    return names;
  }();
  return kNames;
}

const core::Error& ErrInvalidExtras() {
  static const core::Error kErr("invalid extras");
  return kErr;
}

std::string InvalidExtraError::Error() const {
  return fmt::format("invalid extras for {}: {}", PackageName, absl::StrJoin(InvalidExtras, ", "));
}

core::Error InvalidExtraError::ToError() const {
  return core::Error::wrap(ErrInvalidExtras(), Error());
}

std::string RemoveComments(std::string_view line) {
  return trimmed(removeAll(std::string(line), patterns().comment));
}

SanitizedLine sanitize(std::string_view raw) {
  SanitizedLine out;
  std::string line = RemoveComments(raw);
  if (std::string extras; RE2::PartialMatch(line, patterns().extras, &extras)) {
    out.extras = trimmed(extras);
  }
  line = trimmed(removeAll(std::move(line), patterns().extras));
  std::string_view requirement = line;
  if (const std::size_t semicolon = requirement.find(';'); semicolon != std::string_view::npos) {
    out.marker = trimmed(requirement.substr(semicolon + 1));
    requirement = requirement.substr(0, semicolon);
  }
  out.requirement = removeOptions(requirement);
  return out;
}

std::string removeOptions(std::string_view text) {
  return dropContinuation(removeAll(std::string(text), patterns().option));
}

bool isUnsupportedLine(std::string_view bare) {
  if (bare.empty() || bare.starts_with('-') || bare.starts_with('.') ||
      bare.find_first_of("/@") != std::string_view::npos) {
    return true;
  }
  for (const std::string_view prefix :
       {"https://", "http://", "file://", "git+", "git://", "svn+", "svn://", "hg+", "hg://"}) {
    if (bare.starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

core::Result<ParsedLine> ParseLine(std::string_view bare) {
  ParsedLine parsed;
  if (!RE2::FullMatch(bare, patterns().line, &parsed.name, &parsed.specs)) {
    return core::fail(util::RedactedErrorf("unable to parse requirements line '{}'", bare));
  }
  return parsed;
}

Directive SplitDirective(std::string_view line) {
  if (line.starts_with("--")) {
    line.remove_prefix(2);
  }
  const std::size_t cut = line.find_first_of("= \t");
  if (cut == std::string_view::npos) {
    return {std::string(line), ""};
  }
  return {std::string(line.substr(0, cut)), trimmed(line.substr(cut + 1))};
}

core::Result<Requirement> parseLineCRANWith(std::string_view bare, std::string_view extras,
                                            const NameSet& allowed) {
  auto parsed = ParseLine(bare);
  if (!parsed) {
    return core::fail(parsed.error());
  }
  Requirement requirement{.Name = std::move(parsed->name), .Specs = std::move(parsed->specs)};
  if (core::trim_space(extras).empty()) {
    return requirement;
  }
  InvalidExtraError invalid{.PackageName = requirement.Name};
  for (const std::string_view item : splitAll(extras, ',')) {
    std::string type = core::to_lower(core::trim_space(item));
    (allowed.contains(type) ? requirement.Extras : invalid.InvalidExtras).push_back(std::move(type));
  }
  if (!invalid.InvalidExtras.empty()) {
    return core::fail(invalid.ToError());
  }
  return requirement;
}

core::Result<Requirement> parseLineCRAN(std::string_view bare, std::string_view extras) {
  return parseLineCRANWith(bare, extras, ValidExtras());
}

core::Result<std::vector<std::string>> ValidateExtras(const std::vector<std::string>& items,
                                                      const NameSet& allowed) {
  std::vector<std::string> accepted;
  std::vector<std::string> invalid;
  for (const std::string& item : items) {
    std::string type = core::to_lower(core::trim_space(item));
    if (!type.empty()) {
      (allowed.contains(type) ? accepted : invalid).push_back(std::move(type));
    }
  }
  if (!invalid.empty()) {
    return core::fail("invalid dependency types: {}", absl::StrJoin(invalid, ", "));
  }
  const bool has_sole_value =
      std::ranges::any_of(accepted, [](const std::string& type) { return type == "all" || type == "none"; });
  if (has_sole_value && accepted.size() > 1) {
    return core::fail("the values '{}' and '{}' may only be used alone", "all", "none");
  }
  return accepted;
}

core::Error parseFailures(const std::vector<core::Error>& failures, std::string_view closing) {
  std::string message = "Unable to parse requirements file. The following errors occurred:\n";
  for (const core::Error& failure : failures) {
    message += fmt::format("- {}\n", failure);
  }
  message += closing;
  return core::Error::wrap(core::Error::join(failures), std::move(message));
}

core::Result<Requirements> parseRaw(std::istream& in, LineParser parse_line, const NameSet& allowed,
                                    MergeFunc merge, const markers::Variables* variables) {
  Requirements requirements;
  std::vector<core::Error> failures;
  const auto read = ReadLines(in, [&](std::string_view raw) -> core::Status {
    const SanitizedLine line = sanitize(raw);
    if (isUnsupportedLine(line.requirement)) {
      return {};
    }
    auto requirement = parse_line(raw, line.requirement, line.extras);
    if (!requirement) {
      failures.push_back(requirement.error());
      return {};
    }
    if (variables != nullptr && !line.marker.empty()) {
      auto clauses = markers::Parse(line.marker);
      auto holds = clauses ? markers::Evaluate(*clauses, *variables) : core::fail(clauses.error());
      if (!holds) {
        failures.push_back(holds.error());
        return {};
      }
      if (!*holds) {
        return {};
      }
      requirement->Markers = std::move(*clauses);
    }
    merge(requirements, std::move(*requirement));
    return {};
  });
  if (!read) {
    return core::fail(read.error());
  }
  if (failures.empty()) {
    return requirements;
  }
  std::string closing;
  if (std::ranges::any_of(failures, [](const core::Error& e) { return core::is(e, ErrInvalidExtras()); })) {
    closing = fmt::format("Valid extras are {}.",
                          util::OxfordCommaJoin(std::vector<std::string>(allowed.begin(), allowed.end())));
  }
  return core::fail(parseFailures(failures, closing));
}

core::Result<Requirements> parse(std::istream& in, BareLineParser parse_line, const NameSet& allowed,
                                 MergeFunc merge, const markers::Variables* variables) {
  return parseRaw(
      in,
      [&](std::string_view, std::string_view bare, std::string_view extras) {
        return parse_line(bare, extras);
      },
      allowed, merge, variables);
}

core::Result<Requirements> ParseCRANWithValidExtras(std::istream& in, const NameSet& allowed,
                                                    MergeFunc merge) {
  return parse(
      in,
      [&](std::string_view bare, std::string_view extras) {
        return parseLineCRANWith(bare, extras, allowed);
      },
      allowed, merge);
}

void MergeRequirementsDefault(Requirements& requirements, Requirement requirement) {
  const auto stored = requirements.find(requirement.Name);
  if (stored == requirements.end()) {
    std::string name = requirement.Name;
    requirements.emplace(std::move(name), std::move(requirement));
    return;
  }
  std::string& specs = stored->second.Specs;
  if (specs.empty()) {
    specs = std::move(requirement.Specs);
  } else if (!requirement.Specs.empty()) {
    specs += " || " + requirement.Specs;
  }
}

void MergeRequirementsKeepLast(Requirements& requirements, Requirement requirement) {
  std::string name = requirement.Name;
  requirements.insert_or_assign(std::move(name), std::move(requirement));
}

}  // namespace requirements
