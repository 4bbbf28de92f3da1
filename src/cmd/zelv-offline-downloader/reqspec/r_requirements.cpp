#include "cmd/zelv-offline-downloader/reqspec/r_requirements.hpp"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>

#include "cmd/zelv-offline-downloader/reqspec/since.hpp"
#include "core/text.hpp"
#include "requirements/lines.hpp"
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

// The lines of a text sorted by what they are, comments removed.
struct SortedLines {
  std::vector<std::string> directives;  // "--..." lines, whole
  std::string marked;                   // routed marked lines, one a line
  std::string packages;                 // everything else, one a line
};

core::Result<SortedLines> sortLines(std::string_view text, bool route_marked) {
  SortedLines sorted;
  std::istringstream in{std::string(text)};
  auto read = requirements::ReadLines(in, [&](std::string_view raw) -> core::Status {
    std::string line = requirements::RemoveComments(raw);
    if (line.empty()) {
      return {};
    }
    if (line.starts_with("--")) {
      sorted.directives.push_back(std::move(line));
    } else if (line.starts_with('-')) {
      return core::fail(util::RedactedErrorf("unsupported line (single-dash options are not supported): {}",
                                             core::quote(line)));
    } else {
      (route_marked && isBiocMarked(line) ? sorted.marked : sorted.packages) += line + '\n';
    }
    return {};
  });
  if (!read) {
    return core::fail(read.error());
  }
  return sorted;
}

// The package lines, with a package named again noted once per repeat.
core::Result<requirements::Requirements> parsePackages(const std::string& text, bool merge_repeats) {
  std::vector<std::string> repeated;
  std::istringstream in(text);
  auto reqs = requirements::ParseCRANWithValidExtras(
      in, requirements::ValidExtrasWithNone(),
      [&](requirements::Requirements& into, requirements::Requirement req) {
        if (into.contains(req.Name)) {
          repeated.push_back(req.Name);
        }
        if (merge_repeats) {
          requirements::MergeRequirementsDefault(into, std::move(req));
        } else {
          requirements::MergeRequirementsKeepLast(into, std::move(req));
        }
      });
  if (!reqs) {
    return core::fail(reqs.error());
  }
  if (!merge_repeats && !repeated.empty()) {
    return core::fail("duplicate package(s) in requirements file: {}", absl::StrJoin(repeated, ", "));
  }
  for (const auto& [name, req] : *reqs) {
    if (auto checked = requirements::ValidateExtras(req.Extras, requirements::ValidExtrasWithNone());
        !checked) {
      return core::fail(core::wrapf(checked.error(), "package {}: {}", core::quote(name), checked.error()));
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

// Reads the directive lines, in file order, into `out`.
core::Status parseDirectives(const std::vector<std::string>& lines, ParsedRequirements& out) {
  for (const std::string& line : lines) {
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
  }
  return {};
}

core::Result<ParsedRequirements> parseReqs(std::string_view text, ParseMode mode) {
  CORE_ASSIGN_OR_RETURN(const SortedLines lines, sortLines(text, mode.route_marked));
  ParsedRequirements parsed;
  if (!lines.marked.empty()) {
    std::istringstream in(lines.marked);
    CORE_ASSIGN_OR_RETURN(requirements::CuratedCRAN curated, requirements::ParseCuratedCRAN(in, true));
    parsed.BiocRoots = std::move(curated.bioc_roots);
  }
  CORE_ASSIGN_OR_RETURN(parsed.Reqs, parsePackages(lines.packages, mode.merge_repeats));
  CORE_TRY(parseDirectives(lines.directives, parsed));
  return parsed;
}

}  // namespace

core::Result<ParsedRequirements> ParseCRAN(std::string_view text) {
  return parseReqs(text, {.route_marked = true});
}

core::Result<ParsedRequirements> Parse(std::string_view text) {
  return parseReqs(text, {});
}

core::Result<ParsedRequirements> ParseBioc(std::string_view bioc_text, std::string_view for_cran_text) {
  CORE_ASSIGN_OR_RETURN(ParsedRequirements parsed, Parse(bioc_text));
  const bool for_cran_blank = core::trim_space(for_cran_text).empty();
  parsed.HasForCRAN = requirements::HasForCRANDirective(bioc_text) || !for_cran_blank;
  if (for_cran_blank) {
    return parsed;
  }
  auto for_cran = parseReqs(for_cran_text, {.merge_repeats = true});
  if (!for_cran) {
    return core::fail(core::wrapf(for_cran.error(), "in a --for-cran file: {}", for_cran.error()));
  }
  parsed.ForCRAN = std::move(for_cran->Reqs);
  return parsed;
}

}  // namespace reqspec
