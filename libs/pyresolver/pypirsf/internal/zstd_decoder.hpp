#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"

struct ZSTD_DCtx_s;
struct ZSTD_DDict_s;

namespace pyresolver::pypirsf {

// Decoded output a blob may not exceed, and the decoder's window limit: 64 MiB.
inline constexpr std::size_t kMaxDecodedSize = 64u << 20;

// One Zstandard decoder: one decoding context, used by one call at a time, and
// the prepared dictionaries it knows, by dictionary ID.
class ZstdDecoder {
 public:
  // A decoder that knows `dictionary` (in the standard dictionary format) under
  // the ID its header names; no dictionary when it is empty.
  static core::Result<std::unique_ptr<ZstdDecoder>> New(std::string_view dictionary);

  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;
  ~ZstdDecoder();

  // Every frame of `frames`, each with the dictionary its header names, output
  // joined; more than kMaxDecodedSize bytes in all fails.
  core::Result<std::string> Decode(std::string_view frames) const;

 private:
  ZstdDecoder() = default;

  mutable std::mutex mu_;
  ZSTD_DCtx_s* context_ = nullptr;
  absl::flat_hash_map<std::uint32_t, ZSTD_DDict_s*> dictionaries_;
};

}  // namespace pyresolver::pypirsf
