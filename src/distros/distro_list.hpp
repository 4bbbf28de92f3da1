#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "distros/tables.hpp"
#include "sysreqs/types/system.hpp"
#include "util/arch.hpp"
#include "util/plain_version.hpp"

// The platform catalogue: which R versions, distributions and architectures R
// binaries exist for, and which build target stands behind each platform key.
namespace distros {

// A build target handed out by a catalogue; never changed once made, so it may be
// kept after the catalogue has been reloaded. Null where the catalogue has none.
using SystemRef = std::shared_ptr<const types::System>;

// The data a catalogue is built from, and the JSON form of the distributions file.
struct reloadableConfig {
  std::vector<Distro> All;                      // the rows, in table order
  std::vector<std::string> LinuxDistributions;  // binary names of the Linux rows with binaries
  std::vector<std::string> RVersions;           // the R "major.minor" versions offered
  ImageTable Images;
  MacosPlatformTable MacosURLs;
};

// The catalogue's questions. Every answer is a copy or an immutable system, so it
// stays valid whatever happens to the catalogue afterwards.
class DistroList {
 public:
  virtual ~DistroList() = default;

  // The rows.
  virtual std::vector<Distro> All() const = 0;
  // The rows whose binaries are enabled, in table order.
  virtual std::vector<Distro> BinariesEnabled() const = 0;
  // Whether binaries may be requested under the name: an enabled distribution or
  // one of its image tags (case-sensitive).
  virtual bool BinaryDistroEnabled(std::string_view name) const = 0;
  // The Linux build target of a macOS image reference or tag, else GetSystem(key).
  virtual SystemRef GetBuildSystem(std::string_view key) const = 0;
  // The target of an image reference, an image tag (platform key) or a
  // distribution name (its newest x86_64 image); null for any other key.
  virtual SystemRef GetSystem(std::string_view key) const = 0;
  // Whether the R version has macOS platforms and one for the architecture (an
  // empty platform name counts).
  virtual bool IsValidMacOSArch(std::string_view r_version, std::string_view arch) const = 0;
  // True for an empty platform or an R version without macOS platforms; else
  // whether the platform is one of that R version's.
  virtual bool IsValidMacOSPlatform(std::string_view platform, std::string_view r_version) const = 0;
  // The binary names of the Linux rows that have binaries, in table order.
  virtual std::vector<std::string> LinuxDistributions() const = 0;
  // The architecture under which the R version lists the macOS platform; unset
  // when it lists none of that name.
  virtual util::Arch MacOSArch(std::string_view platform, std::string_view r_version) const = 0;
  // The macOS platform table.
  virtual MacosPlatformTable MacOSURLs() const = 0;
  // The same as GetSystem: null for a key without a target.
  virtual SystemRef MustGetSystem(std::string_view key) const = 0;
  // The R "major.minor" versions offered.
  virtual std::vector<std::string> RVersions() const = 0;
  // The architectures with a build image for the R minor version and the
  // distribution name, in no particular order; both when both texts are empty or
  // the R version does not parse.
  virtual std::vector<std::string> SupportedBinArch(std::string_view r_version,
                                                    std::string_view distribution) const = 0;
  // The rows with known system requirements, in table order.
  virtual std::vector<Distro> SysReqsEnabled() const = 0;
  // Whether the text is an offered R version or a known R minor ("4.6", not "4.6.0").
  virtual bool ValidRVersion(std::string_view version) const = 0;
};

// The catalogue over a reloadableConfig. Readers share its lock; decoding a
// distributions file into it takes the lock exclusively, so they see either the
// old data or the new.
class DefaultDistroList final : public DistroList {
 public:
  // A catalogue of `cfg` for the named distributions; every row counts as
  // configured when `allEnabled` is set.
  DefaultDistroList(bool allEnabled, std::vector<std::string> configuredNames, reloadableConfig cfg);

  std::vector<Distro> All() const override;
  std::vector<Distro> BinariesEnabled() const override;
  bool BinaryDistroEnabled(std::string_view name) const override;
  SystemRef GetBuildSystem(std::string_view key) const override;
  SystemRef GetSystem(std::string_view key) const override;
  bool IsValidMacOSArch(std::string_view r_version, std::string_view arch) const override;
  bool IsValidMacOSPlatform(std::string_view platform, std::string_view r_version) const override;
  std::vector<std::string> LinuxDistributions() const override;
  util::Arch MacOSArch(std::string_view platform, std::string_view r_version) const override;
  MacosPlatformTable MacOSURLs() const override;
  SystemRef MustGetSystem(std::string_view key) const override;
  std::vector<std::string> RVersions() const override;
  std::vector<std::string> SupportedBinArch(std::string_view r_version,
                                            std::string_view distribution) const override;
  std::vector<Distro> SysReqsEnabled() const override;
  bool ValidRVersion(std::string_view version) const override;

  // The distributions file of this catalogue's data: fields in declaration order,
  // map keys sorted.
  std::string MarshalJSON() const;

  // Replaces the data by a distributions file (parts it lacks come from the
  // built-in tables) and rebuilds the catalogue. A file that does not decode
  // fails and leaves the catalogue as it was.
  core::Status UnmarshalJSON(std::string_view json);

 private:
  using Platforms = std::map<std::string, std::string>;

  void populate();
  const Platforms* macosPlatformsLocked(std::string_view r_version) const;
  std::vector<Distro> rowsWhere(bool Distro::*flag) const;

  const bool allEnabled;
  const std::vector<std::string> configuredNames;
  std::vector<std::string> enabledBinaryDistrosAndTags;
  std::map<std::string, SystemRef, std::less<>> systems;
  std::map<std::string, SystemRef, std::less<>> buildSystems;
  mutable std::shared_mutex mu;
  reloadableConfig cfg;
  util::Version macosOldestR;
};

// The catalogue of the built-in tables for the named distributions; the single
// name "all" enables every row.
std::shared_ptr<DefaultDistroList> NewDistroList(const std::vector<std::string>& names);

// The platform key of a binary cell: "<r>-macos[-arm64]", "<r>-win" or
// "<r>-<distribution>[-arm64]" with the distribution in lower case ("4.5-jammy").
std::string DistroIdentifier(std::string_view r_version, std::string_view distribution,
                             const util::Arch& arch);

// One row per binary name, leaving out hidden rows and rows without binaries.
std::vector<Distro> UniqueBinaryDistros(const std::vector<Distro>& rows);

// The binary names of UniqueBinaryDistros, sorted.
std::vector<std::string> UniqueDistroBinaryUrl(const std::vector<Distro>& rows);

}  // namespace distros
