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

// The first line of an error's text: parser messages go on with the text and a
// caret under the fault, which would echo the line unescaped.
std::string_view firstLine(const core::Error& error) {
  const std::string_view text = error.message();
  return text.substr(0, text.find('\n'));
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
  PyPIFileParser(std::string_view name, const EnvironmentValueCheck& check_value)
      : name_(name), check_value_(check_value) {}

  core::Result<ParsedRequirements> parse(std::istream& file) {
    CORE_ASSIGN_OR_RETURN(const std::vector<LogicalLine> lines, logicalLines(file, name_));
    for (const LogicalLine& line : lines) {
      sortLine(line);
    }
    if (!bad_lines_.empty()) {
      return core::fail(requirements::parseFailures(bad_lines_, ""));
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
  // "<file>:<line>: "
  std::string where(const LogicalLine& line) const { return fmt::format("{}:{}: ", name_, line.number); }

  void sortLine(const LogicalLine& line) {
    if (line.text.starts_with("--")) {
      directives_.push_back(line);
    } else if (line.text.starts_with('-')) {
      // "-r other.txt", "-e ./src", ...: the file or path it names is not read.
      warnings_.add(line.text, "ignoring unsupported option line: " + line.text);
    } else {
      sortRequirementLine(line);
    }
  }

  void sortRequirementLine(const LogicalLine& numbered) {
    const std::string& line = numbered.text;
    const auto root = requirements::ParsePyPIRootLine(requirements::removeOptions(line));
    if (root && root->has_url) {
      // The requirements parser skips such a line, so nothing is requested.
      warnings_.add("url:" + line,
                    fmt::format("skipping {}: a direct URL reference is not supported", core::quote(line)));
    }
    checkRequestedLine(numbered, root);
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

  // A line that requests a package must read as one by both the line grammar
  // and PEP 508, as resolution reads it; a bad line is kept to fail the parse
  // once every line was read. Lines the line grammar skips (paths, URLs) request
  // nothing.
  void checkRequestedLine(const LogicalLine& line, const core::Result<requirements::PyPIRootLine>& root) {
    const requirements::SanitizedLine bare = requirements::sanitize(line.text);
    if (requirements::isUnsupportedLine(bare.requirement)) {
      return;
    }
    core::Status read;
    if (!root) {
      read = core::fail(root.error());
    } else if (auto parsed = requirements::parseLinePyPIWithMarker(line.text, bare.requirement, bare.extras);
               !parsed) {
      read = core::fail(parsed.error());
    }
    if (!read) {
      bad_lines_.push_back(core::Error::wrap(
          read.error(), util::RedactURLCredentials(fmt::format(
                            "{}{}: {}", where(line), core::quote(line.text), firstLine(read.error())))));
    }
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
    auto parsed = requirements::parsePyPIWithMarkers(text, /*limits=*/false);
    if (!parsed) {
      return core::fail(core::wrapf(parsed.error(), "{}: {}", name_, parsed.error()));
    }
    // Extras are not honoured for PyPI (each such line was warned about): none is passed on.
    for (auto& [name, requirement] : parsed->requirements) {
      requirement.Extras.clear();
      for (requirements::RootLine& line : requirement.RootLines) {
        line.Extras.clear();
      }
    }
    return std::move(parsed->requirements);
  }

  core::Result<requirements::EnvironmentMatrix> parseDirectives() {
    requirements::EnvironmentMatrix matrix;
    const LogicalLine* first_environment = nullptr;
    for (const LogicalLine& numbered : directives_) {
      const std::string& line = numbered.text;
      const requirements::Directive directive = requirements::SplitDirective(line);
      if (directive.name == "since" || directive.name == "include") {
        warnings_.add("directive:" + directive.name,
                      fmt::format("ignoring --{}: it is not supported for the PyPI download path, and the "
                                  "downloaded set is NOT narrowed by it",
                                  directive.name));
      } else if (directive.name == "environment") {
        if (auto merged = mergeEnvironment(matrix, directive.value); !merged) {
          return core::fail(core::wrapf(merged.error(), "{}{}", where(numbered), merged.error()));
        }
        first_environment = first_environment ? first_environment : &numbered;
      } else {
        warnings_.add("directive:" + directive.name, fmt::format("ignoring unsupported option --{}, e.g. {}",
                                                                 directive.name, core::quote(line)));
      }
    }
    if (auto axes = validateEnvironmentAxes(matrix); !axes) {
      return core::fail(core::wrapf(axes.error(), "{}{}", where(*first_environment), axes.error()));
    }
    return matrix;
  }

  // Folds the pairs of one --environment value into the matrix, each value
  // checked first.
  core::Status mergeEnvironment(requirements::EnvironmentMatrix& matrix, std::string_view value) const {
    requirements::EnvironmentMatrix own;
    CORE_TRY(requirements::MergeEnvironmentValue(own, value));
    if (check_value_) {
      for (const auto& [axis, values] : own) {
        for (const std::string& one : values) {
          CORE_TRY(check_value_(axis, one));
        }
      }
    }
    return requirements::MergeEnvironmentValue(matrix, value);
  }

  const std::string_view name_;
  const EnvironmentValueCheck& check_value_;
  Warnings warnings_;
  std::vector<LogicalLine> directives_;
  std::vector<core::Error> bad_lines_;
  std::string requirements_text_;
  std::vector<std::string> no_wheel_tags_;
};

}  // namespace

PyPIParse ParsePyPI(std::istream& file, std::string_view name, const EnvironmentValueCheck& check_value) {
  PyPIFileParser parser(name, check_value);
  auto parsed = parser.parse(file);
  return {.parsed = std::move(parsed), .warnings = parser.takeWarnings()};
}

}  // namespace reqspec
