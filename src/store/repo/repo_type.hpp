#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace store::repo {

// The ecosystem a served repository holds. Values outside the five defined
// ones can occur (read from a database or a request) and answer with empty
// texts and false predicates.
class RepoType {
 public:
  constexpr RepoType() = default;
  constexpr explicit RepoType(std::int16_t value) : value_(value) {}

  static const RepoType kR;
  static const RepoType kPython;
  static const RepoType kBioconductor;
  static const RepoType kVSX;
  static const RepoType kPlugins;
  static const RepoType kInvalid;  // -1: what a text that names no kind gives

  constexpr std::int16_t value() const { return value_; }

  // "R", "Python", "Bioconductor", "VSX", "Plugins"; empty for other values.
  std::string_view String() const;
  // As String, but "AI Agent Plugins" for plugins.
  std::string_view DisplayName() const;
  // "Extensions" or "Plugins" for those kinds, else "Packages"; in the singular
  // "extension", "plugin" or "package".
  std::string_view ContentNoun() const;
  std::string_view ContentNounSingular() const;

  constexpr bool IsRlang() const { return value_ == 0; }
  constexpr bool IsPython() const { return value_ == 1; }
  constexpr bool IsBioc() const { return value_ == 2; }
  constexpr bool IsVSX() const { return value_ == 3; }
  constexpr bool IsPlugins() const { return value_ == 4; }
  constexpr bool Valid() const { return value_ >= 0 && value_ <= 4; }

  // The String text as a JSON string (an empty one for other values).
  std::string MarshalJSON() const;
  // One of the JSON strings "r", "python", "bioconductor", "vsx", "plugins" in
  // any letter case (the whole input lower-cased, so escapes and blanks inside
  // the quotes are refused); anything else, null included, fails with "could not
  // unmarshal RepoType value: <input>" and changes nothing.
  core::Status UnmarshalJSON(std::string_view json);

  friend constexpr bool operator==(RepoType, RepoType) = default;

 private:
  std::int16_t value_ = 0;
};

inline constexpr RepoType RepoType::kR{0};
inline constexpr RepoType RepoType::kPython{1};
inline constexpr RepoType RepoType::kBioconductor{2};
inline constexpr RepoType RepoType::kVSX{3};
inline constexpr RepoType RepoType::kPlugins{4};
inline constexpr RepoType RepoType::kInvalid{-1};

// The kind a text names: "r", "python", "bioconductor", "vsx" or "plugins" in any
// letter case, nothing trimmed. Anything else fails with "invalid repo type:
// <text>"; callers that go on regardless take kInvalid.
core::Result<RepoType> FromString(std::string_view text);

}  // namespace store::repo
