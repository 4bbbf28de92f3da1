/*
 * Parses the text once in the constructor; admits then only has to parse each version and check it
 * against the stored specifiers.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_specs.hpp"

#include <string>

namespace cmd {

pypiSpecs::pypiSpecs(std::string_view text) : any_(text.empty()) {
  if (any_) return;
  auto parsed = pypkg::version::NewSpecifiersWithSanitizer(
      text, [](std::string_view operand) { return std::string(operand); });
  // On a parse failure specifiers_ stays empty, so admits returns false for every version.
  if (parsed) specifiers_ = *std::move(parsed);
}

bool pypiSpecs::admits(std::string_view version) const {
  if (any_) return true;
  if (!specifiers_) return false;
  const auto parsed = pypkg::version::Parse(version);
  return parsed && specifiers_->Check(*parsed);
}

}  // namespace cmd
