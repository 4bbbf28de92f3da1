// Fuzz target for the resolution record's reader: any bytes give a record or
// nothing, and a record read encodes to bytes that read back as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>

#include "cmd/zelv-offline-downloader/get_pypi/pypi_resolution_record.hpp"

namespace {

bool same(const cmd::pypiKeptResolution& a, const cmd::pypiKeptResolution& b) {
  const auto pin = [](const auto& entry) { return std::tuple(entry.first, entry.second.Name, entry.second.Specs); };
  const auto listing = [](const auto& entry) {
    return std::tuple(entry.first, entry.second.sha256, entry.second.files);
  };
  return a.key == b.key && a.warnings == b.warnings &&
         std::ranges::equal(a.pins | std::views::transform(pin), b.pins | std::views::transform(pin)) &&
         std::ranges::equal(a.catalogues | std::views::transform(listing),
                            b.catalogues | std::views::transform(listing));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<cmd::pypiKeptResolution> record = cmd::decodePyPIResolution(bytes);
  if (!record) return 0;
  // Every text came through the JSON reader, so it is UTF-8 and the whole record encodes.
  const std::optional<std::string> encoded = cmd::encodePyPIResolution(*record);
  if (!encoded) std::abort();
  const std::optional<cmd::pypiKeptResolution> again = cmd::decodePyPIResolution(*encoded);
  if (!again || !same(*record, *again)) std::abort();
  return 0;
}
