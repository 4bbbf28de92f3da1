#include "util/arch.hpp"

#include <absl/strings/ascii.h>

namespace util {

core::Result<Arch> ParseNewArch(std::string_view text) {
  std::string lowered(text);
  absl::AsciiStrToLower(&lowered);
  if (lowered == "amd64" || lowered == "x86-64" || lowered == "x86_64") {
    return Arch{.Type = "x86_64", .Set = true};
  }
  if (lowered == "arm64" || lowered == "aarch64") {
    return Arch{.Type = "arm64", .Set = true};
  }
  return core::fail("invalid arch value: {}", text);
}

}  // namespace util
