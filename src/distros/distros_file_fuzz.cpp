// Fuzz target for the distributions-file decoder: any text gives catalogue data
// or an error; decoded data makes a catalogue, and its file decodes to data that
// encodes to the same file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "distros/distros_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  static_cast<void>(distros::DecodeDistrosFile(json, distros::TrailingData::kIgnored));
  const auto config = distros::DecodeDistrosFile(json, distros::TrailingData::kRefused);
  if (!config) {
    return 0;
  }
  const distros::DefaultDistroList catalogue(true, {}, *config);
  static_cast<void>(catalogue.All());
  const std::string file = distros::EncodeDistrosFile(*config);
  const auto again = distros::DecodeDistrosFile(file, distros::TrailingData::kRefused);
  if (!again || distros::EncodeDistrosFile(*again) != file) {
    std::abort();
  }
  return 0;
}
