#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The hash of the requirements that selected an offline data directory's
// newest checkpoint(s): empty for a full mirror.
namespace locations {

// Where one source's offline data lives.
struct OfflineLayout {
  std::string directory;       // D: the path of the source's file: manifest URL
  std::string schemaVersion;   // S: "v4", "v5", "v2"...
  std::string manifestType;    // "CRAN", "Bioconductor", "PyPI", ...
  std::int64_t forceMajorVersion = 0;  // Bioconductor: above 0 names the major version
};

// The requirements files of the newest checkpoint(s). For most sources
// D/S/<major>/rsf/<id>.rsf.requirements.txt (whether or not it exists), the
// major version read from D/S/version.txt ("1" without that file) unless
// forced; for Bioconductor one per version directory of the major version that
// has an index and such a file, in version order.
core::Result<std::vector<std::string>> OfflineRequirementsPaths(const OfflineLayout& layout);

// The SHA-256 of that requirements file, or for Bioconductor of every version's
// file name and digest (each followed by a zero byte).
core::Result<std::string> RSFHash(const OfflineLayout& layout);

// SHA-256 of a pseudo-random number: a hash that matches no directory.
std::string RandomHash();

// A source's current offline hash, read while a refresh may replace it.
class OfflineHash {
 public:
  std::string Get() const;
  void Set(std::string hash);

  // Recomputes the hash from the directory. PyPI falls back to a random hash
  // when it cannot be computed; other sources keep theirs, and drop it when
  // the newest checkpoint has no requirements file (a full mirror).
  // `manifest_url` names the source in log records.
  void Update(const OfflineLayout& layout, std::string_view manifest_url);

 private:
  mutable std::shared_mutex mutex_;
  std::string hash_;
};

}  // namespace locations
