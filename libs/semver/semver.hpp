#pragma once

#include <optional>
#include <string_view>

// Semantic Versioning 2.0.0 for texts written with a leading "v":
// vMAJOR[.MINOR[.PATCH[-PRERELEASE][+BUILD]]], where the short forms vMAJOR and
// vMAJOR.MINOR stand for the missing numbers as 0. Numbers may have any number
// of digits; build metadata plays no part in the order.
namespace semver {

// The parts of a valid version, as views into its text.
struct Version {
  std::string_view major;
  std::string_view minor;  // "0" for the short form vMAJOR
  std::string_view patch;  // "0" for the short forms
  // The dot-separated identifiers after "-", without the "-"; empty when none.
  std::string_view prerelease;
};

// The parts of `text`, or nothing when it is not a valid version. The parts
// view into `text`, which must outlive them.
std::optional<Version> Parse(std::string_view text);

// -1, 0 or 1 by precedence.
int Compare(const Version& a, const Version& b);

}  // namespace semver
