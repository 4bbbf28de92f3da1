// Fuzz target for the requirements-file grammars: any text is read as an R
// file (plain and curated) and as a PyPI file, giving requirements or an error,
// never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "requirements/pypi.hpp"
#include "requirements/requirements.hpp"
#include "requirements/rfiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(text);
    static_cast<void>(requirements::ParseCRANWithValidExtras(in, requirements::ValidExtrasWithNone(),
                                                             requirements::MergeRequirementsDefault));
  }
  for (const bool honour_markers : {false, true}) {
    std::istringstream in(text);
    static_cast<void>(requirements::ParseCuratedCRAN(in, honour_markers));
  }
  {
    std::istringstream in(text);
    static_cast<void>(requirements::parsePyPIWithMarkers(in, true));
  }
  return 0;
}
