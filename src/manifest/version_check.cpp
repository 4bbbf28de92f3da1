/*
 * Decides whether a server version given with --zelv-version can read data this build writes for a
 * repository kind. The version text is parsed and checked against two bounds: the build's own
 * version is the upper bound, and a per-kind minimum is the lower bound. Parse failures come back
 * unchanged.
 */
#include "manifest/version_check.hpp"

#include "buildinfo/buildinfo.hpp"
#include "util/plain_version.hpp"

namespace manifest {
namespace {

// The oldest server version that reads data of the kind; unset (no minimum) for
// unknown kinds. Parsed once.
const util::Version& minimumVersion(ManifestKind kind) {
  // Each constant is parsed only on the first call. value() throws if a literal fails to parse, so
  // every literal here must stay a valid version.
  static const auto parse = [](std::string_view text) { return util::ParseNewVersion(text).value(); };
  static const util::Version kPyPI = parse("2023.12.1");
  static const util::Version kCRAN = parse("2023.12.1");
  static const util::Version kBioconductor = parse("2024.08.1");
  static const util::Version kOpenVSX = parse("2025.12.0");
  // A default-built version, returned for kind values outside the switch; the tests expect any
  // parsed version up to the build, such as 0.1, to pass against it.
  static const util::Version kNone;
  switch (kind) {
    case KindPyPI: return kPyPI;
    case KindCRAN: return kCRAN;
    case KindBioconductor: return kBioconductor;
    case KindOpenVSX: return kOpenVSX;
  }
  return kNone;
}

}  // namespace

core::Status ServerVersionSupported(std::string_view server_version, ManifestKind kind) {
  auto server = util::ParseNewVersion(server_version);
  if (!server) {
    return std::unexpected(server.error());
  }
  auto build = util::ParseNewVersion(buildinfo::kVersion);
  if (!build) {
    return std::unexpected(build.error());
  }
  // CompareVersions gives 1 when the first version is newer and -1 when it is older. For example,
  // 2026.11.1 against a 2026.11.0 build gives 1 and is refused here.
  if (util::CompareVersions(*server, *build) == 1) {
    return core::fail(
        "Specified `--zelv-version` of {} is newer than this utility. Please use the version bundled with "
        "Kavel Wendry version {}.",
        server_version, buildinfo::kVersion);
  }
  // A version equal to the minimum passes: 2023.12.1 for PyPI compares 0, while 2023.12.0 gives -1
  // and is refused.
  if (util::CompareVersions(*server, minimumVersion(kind)) == -1) {
    return core::fail(
        "Specified `--zelv-version` of {} is not compatible this utility. Please use the version bundled "
        "with "
        "Kavel Wendry version {}.",
        server_version, buildinfo::kVersion);
  }
  return {};
}

}  // namespace manifest
