#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace config {

inline constexpr std::uint64_t KB = 1024;
inline constexpr std::uint64_t MB = 1024 * KB;
inline constexpr std::uint64_t GB = 1024 * MB;

// A byte count written with a 1024-based unit: 640MB, 1GB, 20 megabytes.
class ByteSize {
 public:
  constexpr ByteSize() = default;
  constexpr explicit ByteSize(std::uint64_t bytes) : bytes_(bytes) {}

  // Reads the count and its unit. Fails with `UnmarshalText: parsing "<text>":
  // <reason>`, leaving 0 after a syntax fault or a unit of bits (20Mb), and the
  // largest count after one too large.
  core::Status UnmarshalText(std::string_view text);

  // The largest unit that divides the count: 640MB, 1536KB, 1000B; 0B for zero.
  std::string MarshalText() const;
  std::string String() const { return MarshalText(); }

  constexpr std::uint64_t Bytes() const { return bytes_; }

  friend constexpr bool operator==(const ByteSize&, const ByteSize&) = default;

 private:
  std::uint64_t bytes_ = 0;
};

// The total size of the server's in-memory caches, with the sizes derived from it.
struct MemoryCacheSizeSetting {
  config::ByteSize ByteSize;

  core::Status UnmarshalText(std::string_view text) { return ByteSize.UnmarshalText(text); }
  std::string MarshalText() const { return ByteSize.MarshalText(); }
  std::string String() const { return MarshalText(); }

  std::int64_t Bytes() const;
  // Cached counters: bytes / 3145728 * 10 + 2000 (4130 for 640MB).
  std::int64_t Counters() const;
  // Largest file held in memory: a tenth of the total.
  std::int64_t MaxFileSize() const;
};

}  // namespace config
