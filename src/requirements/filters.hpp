#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/version/specifiers.hpp"

// Matching versions against the specifier texts of requirements. An empty text
// matches every version; a version text that cannot be read never matches and
// is never an error; R texts pinned with "==" also match by exact text, so a
// version that is no number sequence can still be pinned.
namespace requirements {

// A Python specifier text ("||" between alternatives) against a PEP 440 version text.
core::Result<bool> MatchPython(std::string_view specs, std::string_view version);

// An R specifier text against an R version text, both read as CRAN versions
// ("1.0-10" as 1.0.10).
core::Result<bool> matchR(std::string_view specs, std::string_view version);

// An R specifier text parsed once for many matches.
class CompiledRSpec {
 public:
  CompiledRSpec() = default;

  std::string_view Specs() const { return specs_; }

 private:
  friend CompiledRSpec CompileRSpec(std::string_view specs);
  friend core::Result<bool> MatchCompiledR(const CompiledRSpec& compiled, std::string_view version);

  std::string specs_;
  std::optional<pypkg::version::Specifiers> specifiers_;
  std::optional<core::Error> parse_err_;
};

// Never fails: a parse failure is kept and reported by MatchCompiledR.
CompiledRSpec CompileRSpec(std::string_view specs);

// As matchR with the text parsed once, and with the exact-text match of "==".
core::Result<bool> MatchCompiledR(const CompiledRSpec& compiled, std::string_view version);

// Whether `specs` begins with "==" and the text after it (up to any later "=="),
// trimmed, is `version` exactly.
bool matchesPinnedText(std::string_view specs, std::string_view version);

template <class T>
concept FilterItem = requires(const T& item) {
  { item.GetFilterVersion() } -> std::convertible_to<std::string_view>;
};

// The items whose version matches the R specifier text, in order. The text is
// parsed again for each item: CompileRSpec is the form for many versions.
template <FilterItem T>
core::Result<std::vector<T>> FilterSliceR(std::string_view specs, const std::vector<T>& items) {
  std::vector<T> kept;
  for (const T& item : items) {
    // Bound by reference: the version may be a temporary string, kept alive here.
    const auto& version = item.GetFilterVersion();
    const auto matched = matchR(specs, version);
    if ((matched && *matched) || matchesPinnedText(specs, version)) {
      kept.push_back(item);
    } else if (!matched && !specs.starts_with("==")) {
      return core::fail(matched.error());
    }
  }
  return kept;
}

}  // namespace requirements
