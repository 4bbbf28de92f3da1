#include "requirements/pypi.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include <re2/re2.h>

#include "core/text.hpp"
#include "python-packaging/requirement/requirement.hpp"
#include "requirements/lines.hpp"
#include "requirements/text.hpp"
#include "store/storetypes/pypi_name.hpp"
#include "util/redact.hpp"

namespace requirements {
namespace {

const RE2& extraSeparatorRegexp() {
  static const RE2 kPattern("[-_]+");
  return kPattern;
}

bool hasMarker(const Requirement& requirement) {
  return std::ranges::any_of(requirement.RootLines,
                             [](const RootLine& line) { return !line.Marker.IsEmpty(); });
}

// Merges with MergeRequirementsPyPIMarkers while the line limits of projects with
// an environment marker hold; the first breach is kept and stops all merging.
class LimitKeepingMerge {
 public:
  explicit LimitKeepingMerge(bool limits) : limits_(limits) {}

  void operator()(Requirements& requirements, Requirement requirement) {
    if (failure_) {
      return;
    }
    if (limits_ && !withinLimits(requirements, requirement)) {
      return;
    }
    MergeRequirementsPyPIMarkers(requirements, std::move(requirement));
  }

  const std::optional<core::Error>& failure() const { return failure_; }

 private:
  bool withinLimits(const Requirements& requirements, const Requirement& requirement) {
    const auto stored = requirements.find(requirement.Name);
    const std::size_t merged = stored == requirements.end() ? 0 : stored->second.RootLines.size();
    if (!marked_.contains(requirement.Name) && hasMarker(requirement)) {
      marked_.insert(requirement.Name);
      total_ += merged;
    }
    if (!marked_.contains(requirement.Name)) {
      return true;
    }
    if (merged + requirement.RootLines.size() > kMaxMarkedProjectLines) {
      failure_ = core::errorf(
          "{} has more than {} lines and at least one has an environment marker; "
          "keep it to {} lines or fewer",
          core::quote(requirement.Name), kMaxMarkedProjectLines, kMaxMarkedProjectLines);
      return false;
    }
    total_ += requirement.RootLines.size();
    if (total_ > kMaxMarkedLines) {
      failure_ = core::errorf(
          "more than {} lines in total belong to packages that have an environment marker; "
          "keep it to {} lines or fewer",
          kMaxMarkedLines, kMaxMarkedLines);
      return false;
    }
    return true;
  }

  bool limits_;
  std::optional<core::Error> failure_;
  std::set<std::string, std::less<>> marked_;
  std::size_t total_ = 0;
};

}  // namespace

core::Result<PeeledText> PeelDirectiveLines(std::istream& in) {
  PeeledText peeled;
  auto read = ReadLines(in, [&](std::string_view raw) -> core::Status {
    std::string line = RemoveComments(raw);
    if (line.starts_with("--")) {
      peeled.directives.push_back(std::move(line));
    } else if (!line.empty()) {
      peeled.text += line + "\n";
    }
    return {};
  });
  if (!read) {
    return core::fail(read.error());
  }
  return peeled;
}

core::Result<PyPIRequirements> parsePyPIRawWith(std::istream& in, LineParser parse_line, MergeFunc merge) {
  auto peeled = PeelDirectiveLines(in);
  if (!peeled) {
    return core::fail(peeled.error());
  }
  PyPIRequirements parsed;
  for (const std::string& line : peeled->directives) {
    Directive directive = SplitDirective(line);
    if (KnownDirectives().contains(directive.name)) {
      parsed.directives.push_back(std::move(directive.name));
    } else {
      peeled->text += line + "\n";
    }
  }
  std::istringstream text(peeled->text);
  auto requirements = parseRaw(text, parse_line, ValidExtras(), merge);
  if (!requirements) {
    return core::fail(requirements.error());
  }
  parsed.requirements = std::move(*requirements);
  return parsed;
}

core::Result<PyPIRequirements> parsePyPIWithMarkers(std::istream& in, bool limits) {
  LimitKeepingMerge merge(limits);
  auto parsed = parsePyPIRawWith(in, parseLinePyPIWithMarker,
                                 [&merge](Requirements& requirements, Requirement requirement) {
                                   merge(requirements, std::move(requirement));
                                 });
  if (!parsed) {
    return core::fail(parsed.error());
  }
  if (merge.failure()) {
    return core::fail(*merge.failure());
  }
  for (auto& [name, requirement] : parsed->requirements) {
    if (!hasMarker(requirement)) {
      requirement.RootLines.clear();
    }
  }
  return parsed;
}

core::Result<Requirement> parseLinePyPI(std::string_view bare, std::string_view) {
  auto parsed = ParseLine(bare);
  if (!parsed) {
    return core::fail(parsed.error());
  }
  return Requirement{.Name = storetypes::CanonicalizePyPIName(parsed->name),
                     .Specs = std::move(parsed->specs)};
}

core::Result<Requirement> parseLinePyPIWithExtras(std::string_view bare, std::string_view extras) {
  auto requirement = parseLinePyPI(bare, extras);
  if (requirement) {
    requirement->Extras = normalizePyPIExtras(extras);
  }
  return requirement;
}

core::Result<Requirement> parseLinePyPIWithMarker(std::string_view raw, std::string_view bare,
                                                  std::string_view extras) {
  auto requirement = parseLinePyPIWithExtras(bare, extras);
  if (!requirement) {
    return requirement;
  }
  auto line = PyPILineMarker(raw);
  if (!line) {
    return core::fail(line.error());
  }
  requirement->RootLines.push_back(
      {.Specs = requirement->Specs, .Extras = requirement->Extras, .Marker = std::move(line->marker)});
  return requirement;
}

std::vector<std::string> normalizePyPIExtras(std::string_view extras) {
  std::vector<std::string> out;
  for (const std::string_view item : splitAll(extras, ',')) {
    std::string extra = core::to_lower(core::trim_space(item));
    RE2::GlobalReplace(&extra, extraSeparatorRegexp(), "-");
    if (!extra.empty() && std::ranges::find(out, extra) == out.end()) {
      out.push_back(std::move(extra));
    }
  }
  return out;
}

core::Result<PyPIRootLine> PyPILineMarker(std::string_view raw) {
  const std::string text = dropContinuation(raw);
  if (auto line = ParsePyPIRootLine(text)) {
    return line;
  }
  const std::size_t semicolon = text.find(';');
  if (semicolon == std::string::npos) {
    return PyPIRootLine{};
  }
  const std::string marker_text =
      dropContinuation(removeOptions(std::string_view(text).substr(semicolon + 1)));
  if (marker_text.empty()) {
    return PyPIRootLine{};
  }
  auto marker = pypkg::marker::Parse(marker_text);
  if (!marker) {
    return core::fail(
        util::RedactedWrapf(marker.error(), "invalid marker in {}: {}", core::quote(text), marker.error()));
  }
  return PyPIRootLine{.name = "", .marker = std::move(*marker)};
}

core::Result<PyPIRootLine> ParsePyPIRootLine(std::string_view line) {
  auto requirement = pypkg::requirement::Parse(line);
  if (!requirement) {
    const core::Error& cause = requirement.error();
    if (std::string redacted = util::RedactURLCredentials(cause.message()); redacted != cause.message()) {
      return core::fail(core::Error::wrap(cause, std::move(redacted)));
    }
    return core::fail(cause);
  }
  return PyPIRootLine{.name = storetypes::CanonicalizePyPIName(requirement->Name),
                      .marker = std::move(requirement->Marker),
                      .has_url = !requirement->URL.empty()};
}

void MergeRequirementsPyPIExtras(Requirements& requirements, Requirement requirement) {
  if (const auto stored = requirements.find(requirement.Name); stored != requirements.end()) {
    std::vector<std::string>& extras = stored->second.Extras;
    for (std::string& extra : requirement.Extras) {
      if (std::ranges::find(extras, extra) == extras.end()) {
        extras.push_back(std::move(extra));
      }
    }
  }
  MergeRequirementsDefault(requirements, std::move(requirement));
}

void MergeRequirementsPyPIMarkers(Requirements& requirements, Requirement requirement) {
  if (const auto stored = requirements.find(requirement.Name); stored != requirements.end()) {
    std::ranges::move(requirement.RootLines, std::back_inserter(stored->second.RootLines));
  }
  MergeRequirementsPyPIExtras(requirements, std::move(requirement));
}

}  // namespace requirements
