// Fuzz target for the control-paragraph reader: any text gives a paragraph or
// an error, and a paragraph that can be written reads back to the same fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dcf/dcf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto paragraph = dcf::ReadParagraph(text);
  if (!paragraph) {
    return 0;
  }
  const auto written = dcf::WriteParagraph(*paragraph);
  if (!written) {
    return 0;
  }
  const auto again = dcf::ReadParagraph(*written);
  if (!again || again->fields.size() != paragraph->fields.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < paragraph->fields.size(); ++i) {
    if (again->fields[i].key != paragraph->fields[i].key ||
        again->fields[i].value != paragraph->fields[i].value) {
      std::abort();
    }
  }
  return 0;
}
