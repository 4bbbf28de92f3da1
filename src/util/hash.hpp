#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace util {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// The digests are raw bytes; Hex makes the usual text of them.

// The lower-case hexadecimal text of `bytes`, two digits a byte.
std::string Hex(std::span<const std::uint8_t> bytes);

// Hashes the whole file.
core::Result<Md5Digest> ComputeMd5(const std::filesystem::path& path);

// Hashes the rest of an already open file; a null file fails with
// "unable to compute MD5, file is nil".
core::Result<Md5Digest> ComputeMd5FromFile(std::FILE* file);

// Hashes the whole file.
core::Result<Sha256Digest> ComputeSha256(const std::filesystem::path& path);

// Hashes the stream to its end.
core::Result<Sha256Digest> ComputeSha256Stream(std::istream& stream);

// An incremental SHA-256 for data that is not a file.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void Update(std::string_view bytes);

  // The digest of everything added; the hasher is spent afterwards.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);

}  // namespace util
