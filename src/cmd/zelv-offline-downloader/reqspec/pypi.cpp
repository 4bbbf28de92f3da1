#include "cmd/zelv-offline-downloader/reqspec/pypi.hpp"

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.hpp"
#include "internal/logical_lines.hpp"
#include "requirements/pypi.hpp"
#include "store/storetypes/pypi_name.hpp"
#include "util/redact.hpp"

namespace reqspec {
namespace {

// An option word anywhere in a requirement line.
const RE2& optionPattern() {
  static const RE2 kPattern(R"(--([\w-]+))");
  return kPattern;
}

// Warnings in the order given, each key once.
class Warnings {
 public:
  // Lines may quote a URL with credentials, so every text is redacted.
  void add(std::string key, std::string_view text) {
    if (keys_.insert(std::move(key)).second) {
      texts_.push_back(util::RedactURLCredentials(text));
    }
  }

  std::vector<std::string> take() { return std::move(texts_); }

 private:
  std::set<std::string, std::less<>> keys_;
  std::vector<std::string> texts_;
};

// The distinct option names of a line, in order of first appearance.
std::vector<std::string> embeddedOptions(std::string_view line) {
  std::vector<std::string> names;
  re2::StringPiece input(line.data(), line.size());
  std::string name;
  while (RE2::FindAndConsume(&input, optionPattern(), &name)) {
    if (std::ranges::find(names, name) == names.end()) {
      names.push_back(name);
    }
  }
  return names;
}

// The canonical name of the package a line requests; empty when it names none
// that the line grammar reads.
std::string canonicalPackageName(std::string_view line) {
  const auto parsed = requirements::ParseLine(requirements::sanitize(line).requirement);
  if (!parsed || parsed->name.empty()) {
    return "";
  }
  return storetypes::CanonicalizePyPIName(parsed->name);
}

// A matrix names both axes or none: every cell needs a Python and a platform.
core::Status validateEnvironmentAxes(const requirements::EnvironmentMatrix& matrix) {
  if (matrix.empty()) {
    return {};
  }
  for (const std::string_view axis : requirements::environmentAxes()) {
    if (const auto values = matrix.find(axis); values == matrix.end() || values->second.empty()) {
      return core::fail(
          "--environment names no {} axis: name both, e.g. --environment "
          "python==3.12,platform==linux:glibc2.17:x86_64",
          core::quote(axis));
    }
  }
  return {};
}

class PyPIFileParser {
 public:
  core::Result<ParsedRequirements> parse(std::istream& file) {
    CORE_ASSIGN_OR_RETURN(const std::vector<std::string> lines, logicalLines(file));
    for (const std::string& line : lines) {
      sortLine(line);
    }
    ParsedRequirements parsed;
    CORE_ASSIGN_OR_RETURN(parsed.Reqs, requestedPackages());
    CORE_ASSIGN_OR_RETURN(requirements::EnvironmentMatrix matrix, parseDirectives());
    if (!matrix.empty()) {
      parsed.EnvMatrix = std::move(matrix);
    }
    parsed.NoWheelTags = std::move(no_wheel_tags_);
    return parsed;
  }

  std::vector<std::string> takeWarnings() { return warnings_.take(); }

 private:
  void sortLine(const std::string& line) {
    if (line.starts_with("--")) {
      directives_.push_back(line);
    } else if (line.starts_with('-')) {
      // "-r other.txt", "-e ./src", ...: the file or path it names is not read.
      warnings_.add(line, "ignoring unsupported option line: " + line);
    } else {
      sortRequirementLine(line);
    }
  }

  void sortRequirementLine(const std::string& line) {
    if (const auto root = requirements::ParsePyPIRootLine(requirements::removeOptions(line));
        root && root->has_url) {
      // The requirements parser skips such a line, so nothing is requested.
      warnings_.add("url:" + line,
                    fmt::format("skipping {}: a direct URL reference is not supported", core::quote(line)));
    }
    if (const std::string extras = requirements::sanitize(line).extras; !extras.empty()) {
      warnings_.add(
          "extras:" + line,
          fmt::format("ignoring extras [{}]: extras are not supported for PyPI, so {} resolves without them",
                      extras, core::quote(line)));
    }
    for (const std::string& option : embeddedOptions(line)) {
      if (option == "no-wheel-tags" && exemptFromWheelTags(line)) {
        continue;
      }
      warnings_.add(
          "option:" + option,
          fmt::format("ignoring per-requirement option --{}: it does not affect what is downloaded", option));
    }
    requirements_text_ += line;
    requirements_text_ += '\n';
  }

  // Adds the package of the line to NoWheelTags; false when the line names none.
  bool exemptFromWheelTags(std::string_view line) {
    std::string name = canonicalPackageName(line);
    if (name.empty()) {
      return false;
    }
    if (std::ranges::find(no_wheel_tags_, name) == no_wheel_tags_.end()) {
      no_wheel_tags_.push_back(std::move(name));
    }
    return true;
  }

  core::Result<requirements::Requirements> requestedPackages() const {
    std::istringstream text(requirements_text_);
    // A requirements file for a mirror may be as long as it likes.
    CORE_ASSIGN_OR_RETURN(requirements::PyPIRequirements parsed,
                          requirements::parsePyPIWithMarkers(text, /*limits=*/false));
    // Extras are not honoured for PyPI (each such line was warned about): none is passed on.
    for (auto& [name, requirement] : parsed.requirements) {
      requirement.Extras.clear();
      for (requirements::RootLine& line : requirement.RootLines) {
        line.Extras.clear();
      }
    }
    return std::move(parsed.requirements);
  }

  core::Result<requirements::EnvironmentMatrix> parseDirectives() {
    requirements::EnvironmentMatrix matrix;
    for (const std::string& line : directives_) {
      const requirements::Directive directive = requirements::SplitDirective(line);
      if (directive.name == "since" || directive.name == "include") {
        warnings_.add("directive:" + directive.name,
                      fmt::format("ignoring --{}: it is not supported for the PyPI download path, and the "
                                  "downloaded set is NOT narrowed by it",
                                  directive.name));
      } else if (directive.name == "environment") {
        CORE_TRY(requirements::MergeEnvironmentValue(matrix, directive.value));
      } else {
        warnings_.add("directive:" + directive.name, fmt::format("ignoring unsupported option --{}, e.g. {}",
                                                                 directive.name, core::quote(line)));
      }
    }
    CORE_TRY(validateEnvironmentAxes(matrix));
    return matrix;
  }

  Warnings warnings_;
  std::vector<std::string> directives_;
  std::string requirements_text_;
  std::vector<std::string> no_wheel_tags_;
};

}  // namespace

PyPIParse ParsePyPI(std::istream& file) {
  PyPIFileParser parser;
  auto parsed = parser.parse(file);
  return {.parsed = std::move(parsed), .warnings = parser.takeWarnings()};
}

}  // namespace reqspec
