/*
 * Maps each RepoType value to its texts through one table indexed by the value, and reads kinds
 * back from text. Every text accessor goes through names, which falls back to kUndefined for any
 * value Valid rejects, so an out-of-range value never indexes the table. Parsing in UnmarshalJSON
 * and FromString lower-cases first and then searches the lowered list in valueOf. The order of
 * that list must match kNames and the kind constants.
 */
#include "store/repo/repo_type.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/text.hpp"

namespace store::repo {

namespace {

// One row of texts per kind; each field views a string literal, so a row owns no storage.
struct Names {
  std::string_view string;
  std::string_view display;
  std::string_view noun;
  std::string_view singular;
};

// Row i belongs to the kind with value i, so this order must follow the header's constants 0 to 4.
constexpr std::array<Names, 5> kNames = {{
    {"R", "R", "Packages", "package"},
    {"Python", "Python", "Packages", "package"},
    {"Bioconductor", "Bioconductor", "Packages", "package"},
    {"VSX", "VSX", "Extensions", "extension"},
    {"Plugins", "AI Agent Plugins", "Plugins", "plugin"},
}};

constexpr Names kUndefined{"", "", "Packages", "package"};

const Names& names(RepoType type) { return type.Valid() ? kNames[type.value()] : kUndefined; }

// The kind whose String, lower-cased, is `lowered`, or -1.
std::int16_t valueOf(std::string_view lowered) {
  // A match's position is the value returned: "vsx" sits at index 3 and gives 3, the value of
  // kVSX.
  constexpr std::array<std::string_view, 5> kLowered = {"r", "python", "bioconductor", "vsx", "plugins"};
  const auto found = std::ranges::find(kLowered, lowered);
  return found == kLowered.end() ? -1 : static_cast<std::int16_t>(found - kLowered.begin());
}

}  // namespace

std::string_view RepoType::String() const { return names(*this).string; }
std::string_view RepoType::DisplayName() const { return names(*this).display; }
std::string_view RepoType::ContentNoun() const { return names(*this).noun; }
std::string_view RepoType::ContentNounSingular() const { return names(*this).singular; }

std::string RepoType::MarshalJSON() const { return fmt::format("\"{}\"", String()); }

core::Status RepoType::UnmarshalJSON(std::string_view json) {
  const std::string lowered = core::to_lower(json);
  if (lowered.size() >= 2 && lowered.front() == '"' && lowered.back() == '"') {
    // Only the text between the outer quotes is compared. For "\"PYTHON\"" the lowered
    // "\"python\"" yields "python" and value 1. Escapes are not decoded and blanks are not
    // trimmed, so either makes the lookup fail.
    if (const std::int16_t value = valueOf(std::string_view(lowered).substr(1, lowered.size() - 2)); value >= 0) {
      value_ = value;
      return {};
    }
  }
  // value_ is assigned only on success, so every failing input leaves the kind as it was.
  return core::fail("could not unmarshal RepoType value: {}", json);
}

// No quotes and no trimming here, unlike JSON: "python " fails.
core::Result<RepoType> FromString(std::string_view text) {
  const std::int16_t value = valueOf(core::to_lower(text));
  if (value < 0) return core::fail("invalid repo type: {}", text);
  return RepoType(value);
}

}  // namespace store::repo
