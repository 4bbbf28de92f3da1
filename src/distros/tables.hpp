#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/plain_version.hpp"

// The built-in platform tables: what the catalogue knows of distributions, R
// releases and build images when no distributions file replaces them. Each table
// is built on first use and only read afterwards.
namespace distros {

// One distribution row; the JSON keys of the distributions file are noted.
struct Distro {
  std::string Name;               // "name": key of the row in the image table and most lookups
  std::string OS;                 // "os": "linux", "windows" or "macos"
  std::string BinaryDisplay;      // "binaryDisplay"
  std::string BinaryUrl;          // "binaryURL": the platform whose binaries the row uses
  std::string Display;            // "display"
  std::string Distribution;       // "distribution": the family, such as "ubuntu"
  std::string Release;            // "release", such as "22.04"
  std::string BuildDistribution;  // "build_distribution": whose Linux images build the row
  bool SysReqsEnabled = false;    // "sysReqs"
  bool BinariesEnabled = false;   // "binaries": recomputed by the catalogue
  bool Hidden = false;            // "hidden": left out of the list of binary names
  bool OfficialZELV = false;      // "official_zelv"
  std::vector<std::string> Arch;  // "arch", written only when not empty

  bool operator==(const Distro&) const = default;
};

// Row name -> image reference -> the R release the image builds.
using ImageTable = std::map<std::string, std::map<std::string, util::Version>>;

// R "major.minor" (or "default") -> architecture -> macOS binary platform name.
using MacosPlatformTable = std::map<std::string, std::map<std::string, std::string>>;

// Registry host and repository path of the build images; image references are
// "<prefix>:<tag>".
inline constexpr std::string_view buildImagePrefix = "registry.kavelwendry.invalid/zelv/r-build";

// The 37 distribution rows, in table order.
const std::vector<Distro>& defaultDistros();

// The 13 known R releases, newest first (4.6.0 ... 3.1.3).
const std::vector<util::Version>& knownRVersions();

// The "major.minor" texts of the known releases, in the same order.
const std::vector<std::string>& knownRMinors();

// The R versions a catalogue offers when nothing else is given: the newest five minors.
const std::vector<std::string>& defaultRVersions();

// The build images: 24 keys, 249 references.
const ImageTable& defaultImages();

// The macOS binary platforms per R minor and architecture.
const MacosPlatformTable& defaultMacosURLs();

// The tag of an image reference: the part after its one colon, trimmed; a
// reference without a colon, or with several, is its own tag.
std::string DockerTag(std::string_view reference);

}  // namespace distros
