#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/get_pypi/pypi_catalog.hpp"
#include "core/error.hpp"
#include "requirements/environment.hpp"
#include "requirements/requirements.hpp"

// The dependency resolution of a get pypi run kept beside the snapshot file it
// narrowed ("<id>.rsf.resolution.json"), so that a rerun whose inputs are all
// unchanged takes its pins and warnings instead of resolving every target
// environment again, and the package files of each catalogue it narrowed
// instead of reading the catalogue again.
namespace cmd {

// Everything that shapes a resolution.
struct pypiResolutionInputs {
  std::string_view checkpoint_sha256;             // of the checkpoint's snapshot file as published
  std::string_view requirements;                  // the bytes of the requirements file
  const requirements::EnvironmentMatrix& matrix;  // the target matrix in use
  std::span<const std::string> no_wheel_tags;
  bool allow_unresolved = false;
  std::string_view program;  // pypiProgramIdentity()
};

// The hexadecimal SHA-256 of every input, each framed by its length, so that
// two different sets of inputs never give the same text to hash.
std::string pypiResolutionKey(const pypiResolutionInputs& inputs);

// This build: its version, and its executable's device, inode, size and
// modification time, so that a rebuilt or replaced program never takes a
// resolution that another one made. None when the executable cannot be
// examined.
std::optional<std::string> pypiProgramIdentity();

// A catalogue as narrowing left it: narrowing it again changes nothing and
// meets exactly these files.
struct pypiListedCatalogue {
  std::string sha256;                  // of its bytes
  std::vector<pypiPackageFile> files;  // in the order narrowing meets them
};

struct pypiKeptResolution {
  std::string key;                    // pypiResolutionKey of its inputs
  std::vector<std::string> warnings;  // as the resolution gave them, in order
  requirements::Requirements pins;    // Name and Specs, as the resolution gave them
  // By path below the catalogue directory ("<project>/<snapshot>.json"), the
  // catalogues narrowed under these pins; one whose bytes differ is no longer
  // what is listed here.
  std::map<std::string, pypiListedCatalogue> catalogues;
};

// The record as JSON; none when a text of the resolution is not UTF-8, which
// the file could not hold unchanged (a catalogue with such a text is left out).
std::optional<std::string> encodePyPIResolution(const pypiKeptResolution& kept);

// The record encoded in `record`; none when it is not such a record.
std::optional<pypiKeptResolution> decodePyPIResolution(std::string_view record);

// The record of the file at `path`; none when it is missing, unreadable or not
// such a record: that only costs a fresh resolution.
std::optional<pypiKeptResolution> readPyPIResolution(const std::filesystem::path& path);

}  // namespace cmd
