// Fuzz target for the size-cache decoder: any bytes give entries or nothing, and
// decoded entries encode to bytes that decode to the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto entries = getter::SizeCache::Decode(bytes);
  if (entries && getter::SizeCache::Decode(getter::SizeCache::Encode(*entries)) != entries) {
    std::abort();
  }
  return 0;
}
