/*
 * Matches version texts against Python and R specifier texts, with the parsing and comparison done
 * by util::version and CRAN sanitizing. CompileRSpec parses an R text once and keeps either the
 * parsed specifiers or the parse error. MatchCompiledR consults whichever it kept and falls back
 * to exact text comparison for "==" pins. An empty specifier text matches in every entry point.
 */
#include "requirements/filters.hpp"

#include "core/text.hpp"
#include "rsf/types/sanitize.hpp"
#include "util/version/checks.hpp"

namespace requirements {
namespace {

// An identity normalizer: Python versions reach the checker as given.
std::string unchanged(std::string_view text) {
  return std::string(text);
}

}  // namespace

core::Result<bool> MatchPython(std::string_view specs, std::string_view version) {
  if (specs.empty()) {
    return true;
  }
  return util::version::PythonCheckSpecifier(specs, version, unchanged);
}

core::Result<bool> matchR(std::string_view specs, std::string_view version) {
  if (specs.empty()) {
    return true;
  }
  // The version and the specifier's versions pass through the same sanitizer, so both sides
  // compare in one form.
  return util::version::RCheckSpecifier(specs, rsftypes::SanitizeCranVersion(version),
                                        rsftypes::SanitizeCranVersion);
}

CompiledRSpec CompileRSpec(std::string_view specs) {
  CompiledRSpec compiled;
  if (specs.empty()) {
    return compiled;
  }
  // The text is kept even when parsing fails, so Specs() returns it and the "==" fallback below
  // can still run.
  compiled.specs_ = specs;
  if (auto parsed = pypkg::version::NewRSpecifiers(specs, rsftypes::SanitizeCranVersion)) {
    compiled.specifiers_ = std::move(*parsed);
  } else {
    compiled.parse_err_ = parsed.error();
  }
  return compiled;
}

core::Result<bool> MatchCompiledR(const CompiledRSpec& compiled, std::string_view version) {
  if (compiled.specs_.empty()) {
    return true;
  }
  if (compiled.specifiers_ &&
      util::version::RCheckWithSpecifier(*compiled.specifiers_, rsftypes::SanitizeCranVersion(version))) {
    return true;
  }
  // This runs before the parse error is reported, so a "==" text yields its text comparison even
  // when it failed to parse.
  if (compiled.specs_.starts_with("==")) {
    return matchesPinnedText(compiled.specs_, version);
  }
  // An error is reported only for a text that is not a "==" pin and produced no parsed match.
  if (compiled.parse_err_) {
    return core::fail(*compiled.parse_err_);
  }
  return false;
}

bool matchesPinnedText(std::string_view specs, std::string_view version) {
  if (!specs.starts_with("==")) {
    return false;
  }
  specs.remove_prefix(2);
  // Only the text up to any later "==" is compared: "== 1.0-2 == x" compares "1.0-2".
  return core::trim_space(specs.substr(0, specs.find("=="))) == version;
}

}  // namespace requirements
