#pragma once

#include <string>

#include "core/error.hpp"

// The presence checks of the validate commands.
namespace cmd {

// Nothing when something (a directory or a file) exists at `path`; "could not
// find directory at destination: <path>" when nothing does; the failure to
// examine it otherwise.
core::Status validateDir(const std::string& path);

// The same with "could not find file at destination: <path>".
core::Status validateFile(const std::string& path);

// The file at `path` against the digest of its ".sha256.txt" sidecar: "<path>
// does not match its checksum sidecar <sidecar>" when they differ; a sidecar
// that cannot be read or holds no digest fails naming it.
core::Status validateChecksum(const std::string& path);

// The failure of a validate --packages run that found problems.
const core::Error& ErrDestinationIncomplete();

// The distributions data of `schema` in the destination: the directory
// distros/<schema> (validateDir) and its distros.json, which must be JSON.
core::Status validateDistros(const std::string& destination, const std::string& schema);

}  // namespace cmd
