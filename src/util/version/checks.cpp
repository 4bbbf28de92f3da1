#include "util/version/checks.hpp"

#include <exception>
#include <string>

#include "slog/logger.hpp"

namespace util::version {
namespace {

using pypkg::version::Specifiers;

// A failure inside the check is logged and read as no match.
bool check(const Specifiers& specifiers, const pypkg::version::Version& v, std::string_view checker) {
  try {
    return specifiers.Check(v);
  } catch (const std::exception& e) {
    slog::Default().Error(std::string(checker) + ", panic occurred and recovered", "error",
                          std::string(e.what()));
    return false;
  }
}

core::Result<bool> checkSpecifier(core::Result<Specifiers> (*build)(std::string_view,
                                                                    pypkg::version::Sanitizer,
                                                                    pypkg::version::Options),
                                  std::string_view specifier, std::string_view version,
                                  pypkg::version::Sanitizer sanitize, std::string_view checker) {
  const auto v = pypkg::version::Parse(version);
  if (!v) {
    return false;
  }
  const auto specifiers = build(specifier, sanitize, {});
  if (!specifiers) {
    return core::fail(specifiers.error());
  }
  return check(*specifiers, *v, checker);
}

}  // namespace

core::Result<bool> PythonCheckSpecifier(std::string_view specifier, std::string_view version,
                                        pypkg::version::Sanitizer sanitize) {
  return checkSpecifier(&pypkg::version::NewSpecifiersWithSanitizer, specifier, version, sanitize,
                        "PythonCheckSpecifier");
}

core::Result<bool> RCheckSpecifier(std::string_view specifier, std::string_view version,
                                   pypkg::version::Sanitizer sanitize) {
  return checkSpecifier(&pypkg::version::NewRSpecifiers, specifier, version, sanitize, "RCheckSpecifier");
}

bool RCheckWithSpecifier(const Specifiers& specifiers, std::string_view version) {
  const auto v = pypkg::version::Parse(version);
  return v && check(specifiers, *v, "RCheckSpecifier");
}

}  // namespace util::version
