/*
 * Reads the two texts of a target cell. A Python "major.minor" text becomes a pair of integers. A
 * platform text is split on ':' and dispatched on its first part to a reader for Linux, macOS or
 * Windows. Each reader fills a pypkg::tags::Target with the OS, the arch in the tag model's
 * spelling, and either the C library family and version (Linux) or the macOS major. Linux takes
 * either a direct glibc/musl token or a distro and release looked up in recorded baselines. Checks
 * run in a fixed order, so the error names the first fault found.
 */
#include "internal/platform.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "python-packaging/tags/baseline.hpp"
#include "requirements/text.hpp"

namespace pyresolve {
namespace {

using pypkg::tags::Target;

// A decimal integer: an optional sign, then digits and nothing else, within
// 64 bits.
std::optional<int64_t> readDecimal(std::string_view text) {
  // from_chars accepts '-' but not '+', so one '+' is stripped by hand. "+-1" is refused here,
  // because otherwise it would read as -1.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) {
      return std::nullopt;
    }
  }
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // A text that is empty, has leading spaces or is out of 64-bit range fails in from_chars. A text
  // with trailing characters such as "12a" stops before `end`. Leading zeros pass, so "012" reads
  // as 12.
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The two architecture names a cell may be written with, and what each becomes
// in the tag model of each system.
constexpr std::array<std::string_view, 2> kCellArchs = {"x86_64", "arm64"};

// One row per OS, giving that OS's tag-model spelling for each cell arch.
struct ArchTranslation {
  std::string_view os;
  std::string_view x86_64;
  std::string_view arm64;
};

// For example, a cell arch arm64 becomes "aarch64" on Linux, and x86_64 becomes "amd64" on
// Windows.
constexpr std::array<ArchTranslation, 3> kArchTranslations = {{
    {"linux", "x86_64", "aarch64"},
    {"macos", "x86_64", "arm64"},
    {"windows", "amd64", "arm64"},
}};

// Only the cell spellings are accepted, so tag-model names such as "aarch64" or "amd64" are
// refused here even where they are the final spelling.
core::Result<std::string> translateArch(std::string_view os, std::string_view arch) {
  if (std::ranges::find(kCellArchs, arch) == kCellArchs.end()) {
    return core::fail("unrecognized arch {} (expected one of [{}])", core::quote(arch),
                      fmt::join(kCellArchs, " "));
  }
  const auto row = std::ranges::find(kArchTranslations, os, &ArchTranslation::os);
  // An OS without a row yields an empty name, which is left to the check against the tag model
  // below.
  const std::string translated(row == kArchTranslations.end() ? std::string_view()
                               : arch == "x86_64"             ? row->x86_64
                                                              : row->arm64);
  // This check guards the translation table against the tag model's own arch lists, so a failure
  // here points at the tables and not at the cell text.
  const std::vector<std::string> known = pypkg::tags::Archs(os);
  if (std::ranges::find(known, translated) == known.end()) {
    return core::fail(
        "internal error: translated arch {} is not valid for os {}: the arch translation of target "
        "cells and the tag model's architecture lists have drifted apart",
        core::quote(translated), core::quote(os));
  }
  return translated;
}

// Also used when a two-part Linux form's C library token does not read. In that case the token
// appears as the distro and the arch as the release.
core::Error noBaseline(std::string_view distro, std::string_view release) {
  return core::errorf("no recorded baseline for distro {} release {}", core::quote(distro),
                      core::quote(release));
}

struct LibcToken {
  std::string family;
  int64_t major = 0;
  int64_t minor = 0;
};

// "2.17": two decimal integers around the first ".".
std::optional<std::pair<int64_t, int64_t>> parseLibcVersion(std::string_view text) {
  // Splits at the first '.'. "2.17.1" fails because "17.1" is not an integer, "2" has no dot, and
  // ".2" has an empty major.
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  const auto major = readDecimal(text.substr(0, dot));
  const auto minor = readDecimal(text.substr(dot + 1));
  if (!major || !minor) {
    return std::nullopt;
  }
  return std::pair{*major, *minor};
}

// "glibc2.17" or "musl1.2".
std::optional<LibcToken> parseLibcToken(std::string_view part) {
  // The first family whose name prefixes the part decides. After that, a bad version fails with no
  // further tries, and "uclibc0.9" matches neither family.
  for (const std::string_view family : {"glibc", "musl"}) {
    if (part.starts_with(family)) {
      const auto version = parseLibcVersion(part.substr(family.size()));
      if (!version) {
        return std::nullopt;
      }
      return LibcToken{std::string(family), version->first, version->second};
    }
  }
  return std::nullopt;
}

// `parts` follows "linux". Two parts are a C library token and an arch, and three are a distro, a
// release and an arch.
core::Result<Target> linuxTarget(std::span<const std::string_view> parts) {
  Target target{.OS = "linux"};
  if (parts.size() == 2) {
    const auto libc = parseLibcToken(parts[0]);
    if (!libc) {
      return core::fail(noBaseline(parts[0], parts[1]));
    }
    target.Libc = libc->family;
    target.LibcMajor = libc->major;
    target.LibcMinor = libc->minor;
  } else if (parts.size() == 3) {
    // The distro and release are passed exactly as written, so any tolerance of case or spacing is
    // the lookup's own.
    const auto baseline = pypkg::tags::LookupBaseline(parts[0], parts[1]);
    if (!baseline) {
      return core::fail(noBaseline(parts[0], parts[1]));
    }
    // The baseline supplies the C library fields, e.g. debian 12 gives glibc 2.36 in the tests.
    target = baseline->Apply(std::move(target));
  } else {
    return core::fail(
        "linux platform must be \"linux:<distro>:<release>:<arch>\" or "
        "\"linux:<glibc|musl><major>.<minor>:<arch>\"");
  }
  // The arch is the last part in both forms and is read after the library, so an unknown baseline
  // is reported before a bad arch.
  CORE_ASSIGN_OR_RETURN(target.Arch, translateArch(target.OS, parts.back()));
  return target;
}

// readDecimal rejects "14.2" and "sonoma" as not numeric. It takes a sign, so "-1" reaches the
// release check.
core::Result<Target> macosTarget(std::span<const std::string_view> parts) {
  if (parts.size() != 2) {
    return core::fail("macos platform must be \"macos:<major>:<arch>\"");
  }
  const auto major = readDecimal(parts[0]);
  if (!major) {
    return core::fail("macos major version {} is not numeric", core::quote(parts[0]));
  }
  Target target{.OS = "macos", .MacMajor = *major};
  CORE_ASSIGN_OR_RETURN(target.Arch, translateArch(target.OS, parts[1]));
  // The arch is read first, so a wrong arch is named before an old release.
  if (*major <= 10) {
    return core::fail(
        "macos major version {} is not supported: name macOS 11 or later, which this platform grammar "
        "can express (for example \"macos:14:arm64\")",
        *major);
  }
  return target;
}

// Only the arch is read, and no version or library fields are set.
core::Result<Target> windowsTarget(std::span<const std::string_view> parts) {
  if (parts.size() != 1) {
    return core::fail("windows platform must be \"windows:<arch>\"");
  }
  Target target{.OS = "windows"};
  CORE_ASSIGN_OR_RETURN(target.Arch, translateArch(target.OS, parts[0]));
  return target;
}

}  // namespace

// "3" and "3.12.1" fail the part count. readDecimal allows '+' and leading zeros, so "+3.012"
// gives 3.12. "-0.7" passes because -0 is zero, not below it.
core::Result<PythonMinor> parsePythonMinorVersion(std::string_view text) {
  const std::vector<std::string_view> parts = requirements::splitAll(text, '.');
  if (parts.size() != 2) {
    return core::fail("python version {} must be exactly \"major.minor\"", core::quote(text));
  }
  const auto major = readDecimal(parts[0]);
  if (!major || *major < 0) {
    return core::fail("python version {} has an invalid major component", core::quote(text));
  }
  const auto minor = readDecimal(parts[1]);
  if (!minor || *minor < 0) {
    return core::fail("python version {} has an invalid minor component", core::quote(text));
  }
  return PythonMinor{*major, *minor};
}

core::Result<Target> platformTarget(std::string_view platform) {
  // An empty text still yields one empty part, as the tests show, so parts[0] exists and fails the
  // OS match below.
  const std::vector<std::string_view> parts = requirements::splitAll(platform, ':');
  const std::span<const std::string_view> rest = std::span(parts).subspan(1);
  // OS names are matched case-sensitively, so "Linux" is refused.
  if (parts[0] == "linux") {
    return linuxTarget(rest);
  }
  if (parts[0] == "macos") {
    return macosTarget(rest);
  }
  if (parts[0] == "windows") {
    return windowsTarget(rest);
  }
  return core::fail("unrecognized platform OS {} (expected \"linux\", \"macos\", or \"windows\")",
                    core::quote(parts[0]));
}

}  // namespace pyresolve
