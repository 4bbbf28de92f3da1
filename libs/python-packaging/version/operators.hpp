#pragma once

// The specifier operators: does a candidate version satisfy one clause, given the
// clause's operand? Used by the specifier sets of this module.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python-packaging/version/version.hpp"

namespace pypkg::version {

// A clause's operand as written (possibly ending in ".*", never normalised), with
// what the operators need of it worked out once, when the clause is made.
struct Operand {
  Operand() = default;  // the empty text
  explicit Operand(std::string text);

  // The operand parsed as it stands; none when it has a wild card or does not parse.
  const Version* exact() const { return wildcard || !version ? nullptr : &*version; }

  std::string text;
  bool wildcard = false;           // at least two characters, ending in ".*"
  std::optional<Version> version;  // the text without its ".*", parsed
  // For a wild card: versionSplit of the normalised version before the ".*".
  std::optional<std::vector<std::string>> prefix_split;
  // The prefix_split of the prefix operand that "~=" derives from the text
  // ("0!1.4.*" for 1.4.5); none when it has none or that does not parse.
  std::optional<std::vector<std::string>> compatible_split;
};

using OperatorFunc = bool (*)(const Operand& operand, const Version& candidate);

bool specifierEqual(const Operand& s, const Version& v);
bool specifierNotEqual(const Operand& s, const Version& v);
bool specifierLessThan(const Operand& s, const Version& v);
bool specifierGreaterThan(const Operand& s, const Version& v);
bool specifierLessThanEqual(const Operand& s, const Version& v);
bool specifierGreaterThanEqual(const Operand& s, const Version& v);
bool specifierCompatible(const Operand& s, const Version& v);
bool specifierArbitrary(const Operand& s, const Version& v);

struct OperatorSpelling {
  std::string_view spelling;
  OperatorFunc fn;
};

// Every operator text and its function; the empty text is a bare version.
inline constexpr std::array<OperatorSpelling, 10> kOperators = {{
    {"", &specifierEqual},
    {"=", &specifierEqual},
    {"==", &specifierEqual},
    {"!=", &specifierNotEqual},
    {">", &specifierGreaterThan},
    {"<", &specifierLessThan},
    {">=", &specifierGreaterThanEqual},
    {"<=", &specifierLessThanEqual},
    {"~=", &specifierCompatible},
    {"===", &specifierArbitrary},
}};

// The function of an operator text; null for a text that is no operator.
OperatorFunc operatorFunc(std::string_view op);

// Text operations of the operators.

// The epoch ("0" when absent) and then the "."-separated pieces, with a piece
// like "1rc2" split into "1" and "rc2": 1!2.0rc1 -> 1, 2, 0, rc1.
std::vector<std::string> versionSplit(std::string_view text);
// The number of leading elements made only of ASCII digits.
std::size_t numericPrefixLen(const std::vector<std::string>& split);
// "0" elements inserted after the numeric prefix until it has `n` elements.
std::vector<std::string> leftPad(std::vector<std::string> split, std::size_t n);
// False for an element beginning with "dev", "a", "b", "rc" or "post".
bool isNotSuffix(std::string_view element);
// The first element, "!", and the rest joined with ".".
std::string versionJoin(const std::vector<std::string>& split);

}  // namespace pypkg::version
