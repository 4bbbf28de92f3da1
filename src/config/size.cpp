/*
 * Parses and formats byte counts and derives the cache counter and file-size limits from the
 * configured cache size.
 */
#include "config/size.hpp"

#include <limits>

#include "bytesize/bytesize.hpp"
#include "core/text.hpp"

namespace config {

core::Status ByteSize::UnmarshalText(std::string_view text) {
  auto parsed = bytesize::Parse(text);
  if (parsed) {
    bytes_ = *parsed;
    return {};
  }
  // An out-of-range count saturates to the largest uint64; any other fault leaves zero.
  bytes_ = core::is(parsed.error(), bytesize::ErrRange) ? std::numeric_limits<std::uint64_t>::max() : 0;
  return core::fail(
      core::wrapf(parsed.error(), "UnmarshalText: parsing {}: {}", core::quote(text), parsed.error()));
}

std::string ByteSize::MarshalText() const { return bytesize::Format(bytes_); }

std::int64_t MemoryCacheSizeSetting::Bytes() const { return static_cast<std::int64_t>(ByteSize.Bytes()); }

// Integer division truncates first: 1GB gives 1073741824 / 3145728 = 341, so 5410 counters; zero
// bytes gives 2000.
std::int64_t MemoryCacheSizeSetting::Counters() const { return Bytes() / 3145728 * 10 + 2000; }

std::int64_t MemoryCacheSizeSetting::MaxFileSize() const { return Bytes() / 10; }

}  // namespace config
