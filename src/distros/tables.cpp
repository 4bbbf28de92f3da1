#include "distros/tables.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"

namespace distros {

namespace {

enum class Arches { kX86_64, kBoth, kNone };

// One row, its cells in the order of the JSON keys; every built-in row is official.
Distro row(std::string name, std::string os, std::string binary_display, std::string binary_url,
           std::string display, std::string distribution, std::string release, std::string build_distribution,
           bool sys_reqs, bool binaries, bool hidden, Arches arches) {
  std::vector<std::string> arch;
  switch (arches) {
    case Arches::kX86_64: arch = {"x86_64"}; break;
    case Arches::kBoth: arch = {"x86_64", "arm64"}; break;
    case Arches::kNone: break;
  }
  return Distro{.Name = std::move(name),
                .OS = std::move(os),
                .BinaryDisplay = std::move(binary_display),
                .BinaryUrl = std::move(binary_url),
                .Display = std::move(display),
                .Distribution = std::move(distribution),
                .Release = std::move(release),
                .BuildDistribution = std::move(build_distribution),
                .SysReqsEnabled = sys_reqs,
                .BinariesEnabled = binaries,
                .Hidden = hidden,
                .OfficialZELV = true,
                .Arch = std::move(arch)};
}

// An unbroken run of R minors (inclusive, as "major.minor" texts) that a key has
// images for on one architecture; an empty run means no images.
struct MinorRun {
  std::string_view oldest;
  std::string_view newest;
};

struct ImageRuns {
  std::string_view key;
  MinorRun x86_64;
  MinorRun arm64;
};

// The reference of the image that builds R `release` for `key`: "<prefix>:<r>-<key>"
// with "-arm64" for arm64, "<prefix>:<r>-win" for Windows, and the bare
// "internal-r<M><m>" for the internal images.
std::string imageReference(std::string_view key, const util::Version& release, bool arm64) {
  if (key == "internal") {
    return fmt::format("internal-r{}{}", release.Major, release.Minor);
  }
  if (key == "windows") {
    return fmt::format("{}:{}-win", buildImagePrefix, release.Short());
  }
  return fmt::format("{}:{}-{}{}", buildImagePrefix, release.Short(), key, arm64 ? "-arm64" : "");
}

void addRun(std::map<std::string, util::Version>& images, std::string_view key, MinorRun run, bool arm64) {
  if (run.oldest.empty()) {
    return;
  }
  const auto& minors = knownRMinors();
  // The known minors run newest first, so a run is a slice from `newest` to `oldest`.
  const auto first = std::ranges::find(minors, run.newest);
  const auto last = std::ranges::find(minors, run.oldest);
  for (auto it = first; it <= last; ++it) {
    const util::Version& release = knownRVersions()[it - minors.begin()];
    images.emplace(imageReference(key, release, arm64), release);
  }
}

}  // namespace

const std::vector<Distro>& defaultDistros() {
  static const std::vector<Distro> table{
      row("centos7", "linux", "CentOS/RHEL 7", "centos7", "CentOS 7", "centos", "7", "", true, true, false,
          Arches::kX86_64),
      row("centos8", "linux", "CentOS/RHEL 8", "centos8", "CentOS 8", "centos", "8", "", true, true, true,
          Arches::kX86_64),
      row("rhel9", "linux", "Rocky Linux 9", "rhel9", "Rocky Linux 9", "rockylinux", "9", "", true, true,
          false, Arches::kBoth),
      row("rhel10", "linux", "Rocky Linux 10", "rhel10", "Rocky Linux 10", "rockylinux", "10", "", true, true,
          false, Arches::kBoth),
      row("opensuse15", "linux", "OpenSUSE 15.1, SLES 15 SP1", "opensuse15", "OpenSUSE 15.1", "opensuse",
          "15", "", true, true, true, Arches::kX86_64),
      row("opensuse152", "linux", "OpenSUSE 15.2, SLES 15 SP2", "opensuse152", "OpenSUSE 15.2", "opensuse",
          "15.2", "", true, true, true, Arches::kX86_64),
      row("opensuse153", "linux", "OpenSUSE 15.3, SLES 15 SP3", "opensuse153", "OpenSUSE 15.3", "opensuse",
          "15.3", "", true, true, true, Arches::kX86_64),
      row("opensuse154", "linux", "OpenSUSE 15.4, SLES 15 SP4", "opensuse154", "OpenSUSE 15.4", "opensuse",
          "15.4", "", true, true, true, Arches::kX86_64),
      row("opensuse155", "linux", "OpenSUSE 15.5, SLES 15 SP5", "opensuse155", "OpenSUSE 15.5", "opensuse",
          "15.5", "", true, true, true, Arches::kX86_64),
      row("opensuse156", "linux", "OpenSUSE 15.6, SLES 15 SP6", "opensuse156", "OpenSUSE 15.6", "opensuse",
          "15.6", "", true, true, true, Arches::kX86_64),
      row("opensuse42", "linux", "OpenSUSE 42.3, SLES 12 SP5", "opensuse42", "OpenSUSE 42.3", "opensuse",
          "42.3", "", true, true, true, Arches::kX86_64),
      row("rhel7", "linux", "CentOS/RHEL 7", "centos7", "Red Hat Enterprise Linux 7", "redhat", "7", "", true,
          true, false, Arches::kX86_64),
      row("rhel8", "linux", "RHEL 8", "centos8", "Red Hat Enterprise Linux 8", "redhat", "8", "", true, true,
          false, Arches::kX86_64),
      row("rhel9 (unused alias)", "linux", "RHEL 9", "rhel9", "Red Hat Enterprise Linux 9", "redhat", "9", "",
          true, true, false, Arches::kBoth),
      row("rhel10 (unused alias)", "linux", "RHEL 10", "rhel10", "Red Hat Enterprise Linux 10", "redhat",
          "10", "", true, true, false, Arches::kBoth),
      row("sles12", "linux", "OpenSUSE 42.3, SLES 12 SP5", "opensuse42", "SLES 12 SP5", "sle", "12.3", "",
          true, true, true, Arches::kX86_64),
      row("sles15", "linux", "OpenSUSE 15.1, SLES 15 SP1", "opensuse15", "SLES 15 SP1", "sle", "15", "", true,
          true, true, Arches::kX86_64),
      row("sles152", "linux", "OpenSUSE 15.2, SLES 15 SP2", "opensuse152", "SLES 15 SP2", "sle", "15.2", "",
          true, true, true, Arches::kX86_64),
      row("sles153", "linux", "OpenSUSE 15.3, SLES 15 SP3", "opensuse153", "SLES 15 SP3", "sle", "15.3", "",
          true, true, true, Arches::kX86_64),
      row("sles154", "linux", "OpenSUSE 15.4, SLES 15 SP4", "opensuse154", "SLES 15 SP4", "sle", "15.4", "",
          true, true, true, Arches::kX86_64),
      row("sles155", "linux", "OpenSUSE 15.5, SLES 15 SP5", "opensuse155", "SLES 15 SP5", "sle", "15.5", "",
          true, true, true, Arches::kX86_64),
      row("sles157", "linux", "SLES 15 SP7", "opensuse156", "SLES 15 SP7", "sle", "15.7", "", true, true,
          false, Arches::kX86_64),
      row("sles156", "linux", "OpenSUSE 15.6, SLES 15 SP6", "opensuse156", "SLES 15 SP6", "sle", "15.6", "",
          true, true, true, Arches::kX86_64),
      row("xenial", "linux", "Ubuntu 16.04 (Xenial)", "xenial", "Ubuntu 16.04 (Xenial)", "ubuntu", "16.04",
          "", true, true, true, Arches::kX86_64),
      row("bionic", "linux", "Ubuntu 18.04 (Bionic)", "bionic", "Ubuntu 18.04 (Bionic)", "ubuntu", "18.04",
          "", true, true, true, Arches::kX86_64),
      row("focal", "linux", "Ubuntu 20.04 (Focal)", "focal", "Ubuntu 20.04 (Focal)", "ubuntu", "20.04", "",
          true, true, true, Arches::kX86_64),
      row("jammy", "linux", "Ubuntu 22.04 (Jammy)", "jammy", "Ubuntu 22.04 (Jammy)", "ubuntu", "22.04", "",
          true, true, false, Arches::kX86_64),
      row("noble", "linux", "Ubuntu 24.04 (Noble)", "noble", "Ubuntu 24.04 (Noble)", "ubuntu", "24.04", "",
          true, true, false, Arches::kBoth),
      row("resolute", "linux", "Ubuntu 26.04 (Resolute)", "resolute", "Ubuntu 26.04 (Resolute)", "ubuntu",
          "26.04", "", true, true, false, Arches::kBoth),
      row("buster", "linux", "Debian 10 (Buster)", "buster", "Debian 10 (Buster)", "debian", "10", "", true,
          false, true, Arches::kX86_64),
      row("bullseye", "linux", "Debian 11 (Bullseye)", "bullseye", "Debian 11 (Bullseye)", "debian", "11", "",
          true, true, true, Arches::kX86_64),
      row("bookworm", "linux", "Debian 12 (Bookworm)", "bookworm", "Debian 12 (Bookworm)", "debian", "12", "",
          true, true, true, Arches::kX86_64),
      row("trixie", "linux", "Debian 13 (Trixie)", "trixie", "Debian 13 (Trixie)", "debian", "13", "", true,
          true, false, Arches::kX86_64),
      row("windows", "windows", "", "", "Windows", "windows", "all", "", false, true, false, Arches::kX86_64),
      row("macos", "macos", "", "", "macOS", "macos", "all", "jammy", false, true, false, Arches::kBoth),
      row("manylinux_2_28", "linux", "manylinux glibc 2.28+", "manylinux_2_28", "manylinux glibc 2.28+",
          "centos", "8", "", false, true, false, Arches::kBoth),
      row("internal", "linux", "internal", "internal", "internal", "internal", "all", "", true, true, true,
          Arches::kNone),
  };
  return table;
}

const std::vector<util::Version>& knownRVersions() {
  static const std::vector<util::Version> releases{
      util::NewVersion(4, 6, 0), util::NewVersion(4, 5, 0), util::NewVersion(4, 4, 0),
      util::NewVersion(4, 3, 0), util::NewVersion(4, 2, 0), util::NewVersion(4, 1, 0),
      util::NewVersion(4, 0, 5), util::NewVersion(3, 6, 3), util::NewVersion(3, 5, 3),
      util::NewVersion(3, 4, 4), util::NewVersion(3, 3, 3), util::NewVersion(3, 2, 5),
      util::NewVersion(3, 1, 3),
  };
  return releases;
}

const std::vector<std::string>& knownRMinors() {
  static const std::vector<std::string> minors = [] {
    std::vector<std::string> texts;
    for (const util::Version& release : knownRVersions()) {
      texts.push_back(fmt::format("{}.{}", release.Major, release.Minor));
    }
    return texts;
  }();
  return minors;
}

const std::vector<std::string>& defaultRVersions() {
  static const std::vector<std::string> offered(knownRMinors().begin(), knownRMinors().begin() + 5);
  return offered;
}

const ImageTable& defaultImages() {
  static const ImageTable table = [] {
    static constexpr MinorRun kNone{};
    static constexpr ImageRuns kRuns[] = {
        {"centos7", {"3.1", "4.6"}, kNone},
        {"centos8", {"3.1", "4.6"}, kNone},
        {"rhel9", {"3.5", "4.6"}, {"4.1", "4.6"}},
        {"rhel10", {"4.1", "4.6"}, {"4.1", "4.6"}},
        {"opensuse15", {"3.1", "4.1"}, kNone},
        {"opensuse152", {"3.1", "4.1"}, kNone},
        {"opensuse153", {"3.4", "4.2"}, kNone},
        {"opensuse154", {"3.5", "4.4"}, kNone},
        {"opensuse155", {"3.5", "4.4"}, kNone},
        {"opensuse156", {"3.5", "4.6"}, kNone},
        {"opensuse42", {"3.1", "4.1"}, kNone},
        {"xenial", {"3.1", "4.1"}, kNone},
        {"bionic", {"3.1", "4.3"}, kNone},
        {"focal", {"3.1", "4.5"}, kNone},
        {"jammy", {"3.4", "4.6"}, kNone},
        {"noble", {"3.5", "4.6"}, {"4.1", "4.6"}},
        {"resolute", {"4.1", "4.6"}, {"4.1", "4.6"}},
        {"bullseye", {"3.5", "4.4"}, kNone},
        {"bookworm", {"3.5", "4.6"}, kNone},
        {"trixie", {"4.1", "4.6"}, kNone},
        {"windows", {"3.1", "4.6"}, kNone},
        {"macos", {"3.6", "4.6"}, {"4.1", "4.6"}},
        {"manylinux_2_28", {"3.6", "4.6"}, {"4.1", "4.6"}},
        {"internal", {"3.1", "4.6"}, kNone},
    };
    ImageTable images;
    for (const ImageRuns& runs : kRuns) {
      auto& references = images[std::string(runs.key)];
      addRun(references, runs.key, runs.x86_64, false);
      addRun(references, runs.key, runs.arm64, true);
    }
    return images;
  }();
  return table;
}

const MacosPlatformTable& defaultMacosURLs() {
  static const MacosPlatformTable table{
      {"3.6", {{"x86_64", "el-capitan"}}},
      {"4.0", {{"x86_64", ""}}},
      {"4.1", {{"x86_64", ""}, {"arm64", "big-sur-arm64"}}},
      {"4.2", {{"x86_64", ""}, {"arm64", "big-sur-arm64"}}},
      {"4.3", {{"x86_64", "big-sur-x86_64"}, {"arm64", "big-sur-arm64"}}},
      {"4.4", {{"x86_64", "big-sur-x86_64"}, {"arm64", "big-sur-arm64"}}},
      {"4.5", {{"x86_64", "big-sur-x86_64"}, {"arm64", "big-sur-arm64"}}},
      {"4.6", {{"x86_64", "big-sur-x86_64"}, {"arm64", "sonoma-arm64"}}},
      {"default", {{"x86_64", "big-sur-x86_64"}, {"arm64", "sonoma-arm64"}}},
  };
  return table;
}

std::string DockerTag(std::string_view reference) {
  if (std::ranges::count(reference, ':') != 1) {
    return std::string(reference);
  }
  return std::string(core::trim_space(reference.substr(reference.find(':') + 1)));
}

}  // namespace distros
