// Fuzz target for the manifest readers: any text read as a checkpoint index, a
// Bioconductor version list and a Bioconductor configuration gives a value or
// an error; a version entry writes out to a document that reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cranifest/metadata/bioc_config.hpp"
#include "cranifest/metadata/bioc_versions.hpp"
#include "cranifest/metadata/checkpoints.hpp"
#include "jsondec/jsondec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static_cast<void>(metadata::NewBiocConfig(text));
  const auto document = jsondec::Parse(text);
  if (!document) {
    return 0;
  }
  metadata::CheckpointIndex index;
  static_cast<void>(index.UnmarshalJSON(*document));
  metadata::BioconductorVersion version;
  if (version.UnmarshalJSON(*document)) {
    metadata::BioconductorVersion again;
    if (!again.UnmarshalJSON(jsondec::Parse(version.MarshalJSON()).value()) || again != version) {
      std::abort();
    }
  }
  return 0;
}
