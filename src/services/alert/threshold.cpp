/*
 * Formats an alert threshold for display: a share as a plain decimal percentage, a size through
 * bytesize, and anything else as "disabled".
 */
#include "services/alert/threshold.hpp"

#include <array>
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "bytesize/bytesize.hpp"

namespace alert {
namespace {

// The shortest digits that read back as the same value, written without an
// exponent: 7.000000000000001, 0.0000001, 100000000000000000000000.
std::string shortestDecimal(double value) {
  std::array<char, 64> buffer{};
  // Scientific form with no precision gives the shortest digits that round-trip, e.g. 12.5 becomes
  // "1.25e+01". The rest of the function moves the decimal point by the exponent.
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                  std::chars_format::scientific).ptr;
  const std::string_view text(buffer.data(), end);
  const std::size_t e = text.find('e');
  const bool negative = text.starts_with('-');
  std::string digits(text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)));
  std::erase(digits, '.');
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  // For "1.25e+01" the digits are "125", the exponent 1 and the point 2, giving "12.5". For
  // "5e-07" the point is -6, giving "0." plus six zeros plus "5".
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string Threshold::String() const {
  switch (Type) {
    case ThresholdType::kPercent: return shortestDecimal(Percent * 100) + "%";
    case ThresholdType::kByteSize: return bytesize::Format(ByteSize);
    // Type values outside the enum also fall out of the switch and print "disabled".
    case ThresholdType::kDisabled: break;
  }
  return "disabled";
}

}  // namespace alert
