#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/duration.hpp"

// The configuration record of the storage library `virizador`, which the
// configuration fills for one storage class.
namespace virizador {

struct ConfigS3 {
  std::string Bucket{};
  std::string Prefix{};
  std::string Profile{};
  std::string Region{};
  std::string Endpoint{};
  std::string KeyID{};
  bool SkipValidation = false;
  bool DisableSSL = false;
  bool S3ForcePathStyle = false;
  bool EnableSharedConfig = false;

  bool operator==(const ConfigS3&) const = default;
};

struct ConfigFile {
  std::string Location{};

  bool operator==(const ConfigFile&) const = default;
};

struct Config {
  config::Duration CacheTimeout{};
  std::uint64_t ChunkSizeBytes = 0;
  std::optional<ConfigS3> S3{};
  std::optional<ConfigFile> File{};
};

}  // namespace virizador
