#include "cmd/zelv-offline-downloader/reqspec/r_requirements.hpp"

#include <map>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>

#include "cmd/zelv-offline-downloader/reqspec/since.hpp"
#include "core/text.hpp"
#include "requirements/lines.hpp"
#include "util/join.hpp"
#include "util/redact.hpp"

namespace reqspec {
namespace {

// How parseReqs treats lines marked for a Bioconductor version and packages
// named on several lines.
struct ParseMode {
  bool route_marked = false;   // marked lines go to BiocRoots
  bool merge_repeats = false;  // repeated packages merge; else they are refused
};

// A line tagged for a Bioconductor version: "bioc_version" after its first ";".
bool isBiocMarked(std::string_view line) {
  const std::size_t semicolon = line.find(';');
  return semicolon != std::string_view::npos &&
         line.substr(semicolon + 1).find("bioc_version") != std::string_view::npos;
}

// Names the lines of a text in messages, by their index from 0, when their
// origins are known.
class LineNames {
 public:
  explicit LineNames(std::span<const requirements::LineOrigin> origins) : origins_(origins) {}

  // The failure about line `index`, after "<file>:<line>: ".
  core::Error At(std::size_t index, const core::Error& failure) const {
    if (index >= origins_.size()) {
      return failure;
    }
    return core::wrapf(failure, "{}: {}", origins_[index].String(), failure);
  }

  // " (<file>:<line>)", or nothing.
  std::string Suffix(std::size_t index) const {
    return index < origins_.size() ? fmt::format(" ({})", origins_[index].String()) : std::string();
  }

 private:
  std::span<const requirements::LineOrigin> origins_;
};

// One line of a text, comments removed, with its index from 0.
struct Line {
  std::size_t index;
  std::string text;
};

// The lines of a text sorted by what they are.
struct SortedLines {
  std::vector<Line> directives;  // "--..." lines, whole
  std::vector<Line> packages;    // everything else
  // The text with every line but the routed marked ones blank, so that each
  // keeps its number.
  std::string marked;
  bool any_marked = false;
};

core::Result<SortedLines> sortLines(std::string_view text, bool route_marked, const LineNames& names) {
  SortedLines sorted;
  std::size_t index = 0;
  std::istringstream in{std::string(text)};
  auto read = requirements::ReadLines(in, [&](std::string_view raw) -> core::Status {
    const std::size_t at = index++;
    std::string line = requirements::RemoveComments(raw);
    const bool marked = route_marked && !line.starts_with('-') && isBiocMarked(line);
    sorted.marked += marked ? line + '\n' : "\n";
    sorted.any_marked = sorted.any_marked || marked;
    if (line.empty() || marked) {
      return {};
    }
    if (line.starts_with("--")) {
      sorted.directives.push_back({at, std::move(line)});
    } else if (line.starts_with('-')) {
      return core::fail(
          names.At(at, util::RedactedErrorf("unsupported line (single-dash options are not supported): {}",
                                            core::quote(line))));
    } else {
      sorted.packages.push_back({at, std::move(line)});
    }
    return {};
  });
  if (!read) {
    return core::fail(read.error());
  }
  return sorted;
}

// The package lines, with a package named again noted once per repeat. Lines
// the grammar does not support (URLs, paths, references) are skipped; every
// line that does not parse is listed in one error.
core::Result<requirements::Requirements> parsePackages(const std::vector<Line>& lines, bool merge_repeats,
                                                       const LineNames& names) {
  const requirements::NameSet& allowed = requirements::ValidExtrasWithNone();
  requirements::Requirements reqs;
  std::map<std::string, std::size_t> line_of;  // the line each package was last named on
  std::vector<std::string> repeated;
  std::vector<core::Error> failures;
  bool invalid_extras = false;
  for (const Line& line : lines) {
    const requirements::SanitizedLine sanitized = requirements::sanitize(line.text);
    if (requirements::isUnsupportedLine(sanitized.requirement)) {
      continue;
    }
    auto req = requirements::parseLineCRANWith(sanitized.requirement, sanitized.extras, allowed);
    if (!req) {
      invalid_extras = invalid_extras || core::is(req.error(), requirements::ErrInvalidExtras());
      failures.push_back(names.At(line.index, req.error()));
      continue;
    }
    if (reqs.contains(req->Name)) {
      repeated.push_back(req->Name + names.Suffix(line.index));
    }
    line_of[req->Name] = line.index;
    if (merge_repeats) {
      requirements::MergeRequirementsDefault(reqs, std::move(*req));
    } else {
      requirements::MergeRequirementsKeepLast(reqs, std::move(*req));
    }
  }
  if (!failures.empty()) {
    const std::string closing =
        invalid_extras
            ? fmt::format("Valid extras are {}.",
                          util::OxfordCommaJoin(std::vector<std::string>(allowed.begin(), allowed.end())))
            : std::string();
    return core::fail(requirements::parseFailures(failures, closing));
  }
  if (!merge_repeats && !repeated.empty()) {
    return core::fail("duplicate package(s) in requirements file: {}", absl::StrJoin(repeated, ", "));
  }
  for (const auto& [name, req] : reqs) {
    if (auto checked = requirements::ValidateExtras(req.Extras, allowed); !checked) {
      return core::fail(names.At(line_of.at(name), core::wrapf(checked.error(), "package {}: {}",
                                                               core::quote(name), checked.error())));
    }
  }
  return reqs;
}

// The value of an --include directive as dependency types.
core::Result<selector::DepTypes> parseInclude(std::string_view value) {
  const std::vector<std::string> items = absl::StrSplit(std::string(value), ',');
  auto names = requirements::ValidateExtras(items, requirements::ValidExtrasWithNone());
  if (!names) {
    return core::fail(core::wrapf(names.error(), "--include: {}", names.error()));
  }
  if (names->empty()) {
    return core::fail("--include requires at least one dependency type");
  }
  return selector::extrasToDepTypes(*names);
}

// Reads one directive line into `out`.
core::Status parseDirective(const std::string& line, ParsedRequirements& out) {
  const auto [name, value] = requirements::SplitDirective(line);
  if (name == "for-bioconductor") {
    return core::fail("--for-bioconductor is only supported in `get cran` requirements files");
  }
  if (name == "for-cran") {
    return core::fail("--for-cran is only supported in `get bioconductor` requirements files");
  }
  if (!requirements::KnownDirectives().contains(name)) {
    return core::fail(util::RedactedErrorf("unknown directive: --{}", name));
  }
  if (name == "since") {
    if (out.Since) {
      return core::fail("--since may only appear once");
    }
    CORE_ASSIGN_OR_RETURN(out.Since, ParseSince(value));
  } else if (name == "environment") {
    if (!out.EnvMatrix) {
      out.EnvMatrix.emplace();
    }
    CORE_TRY(requirements::MergeEnvironmentValue(*out.EnvMatrix, value));
  } else if (name == "include") {
    if (out.Include) {
      return core::fail("--include may only appear once");
    }
    CORE_ASSIGN_OR_RETURN(out.Include, parseInclude(value));
  }
  return {};
}

// Reads the directive lines, in file order, into `out`.
core::Status parseDirectives(const std::vector<Line>& lines, ParsedRequirements& out,
                             const LineNames& names) {
  for (const Line& line : lines) {
    if (auto read = parseDirective(line.text, out); !read) {
      return core::fail(names.At(line.index, read.error()));
    }
  }
  return {};
}

core::Result<ParsedRequirements> parseReqs(std::string_view text, ParseMode mode,
                                           std::span<const requirements::LineOrigin> origins) {
  const LineNames names(origins);
  CORE_ASSIGN_OR_RETURN(const SortedLines lines, sortLines(text, mode.route_marked, names));
  ParsedRequirements parsed;
  if (lines.any_marked) {
    std::istringstream in(lines.marked);
    CORE_ASSIGN_OR_RETURN(requirements::CuratedCRAN curated,
                          requirements::ParseCuratedCRAN(in, true, origins));
    parsed.BiocRoots = std::move(curated.bioc_roots);
  }
  CORE_ASSIGN_OR_RETURN(parsed.Reqs, parsePackages(lines.packages, mode.merge_repeats, names));
  CORE_TRY(parseDirectives(lines.directives, parsed, names));
  return parsed;
}

}  // namespace

core::Result<ParsedRequirements> ParseCRAN(std::string_view text,
                                           std::span<const requirements::LineOrigin> origins) {
  return parseReqs(text, {.route_marked = true}, origins);
}

core::Result<ParsedRequirements> Parse(std::string_view text,
                                       std::span<const requirements::LineOrigin> origins) {
  return parseReqs(text, {}, origins);
}

core::Result<ParsedRequirements> ParseBioc(std::string_view bioc_text, std::string_view for_cran_text,
                                           std::span<const requirements::LineOrigin> bioc_origins,
                                           std::span<const requirements::LineOrigin> for_cran_origins) {
  CORE_ASSIGN_OR_RETURN(ParsedRequirements parsed, Parse(bioc_text, bioc_origins));
  const bool for_cran_blank = core::trim_space(for_cran_text).empty();
  parsed.HasForCRAN = requirements::HasForCRANDirective(bioc_text) || !for_cran_blank;
  if (for_cran_blank) {
    return parsed;
  }
  auto for_cran = parseReqs(for_cran_text, {.merge_repeats = true}, for_cran_origins);
  if (!for_cran) {
    return core::fail(core::wrapf(for_cran.error(), "in a --for-cran file: {}", for_cran.error()));
  }
  parsed.ForCRAN = std::move(for_cran->Reqs);
  return parsed;
}

}  // namespace reqspec
