// Fuzz target for the JSON reader: any text gives a document or an error (never
// a crash or a stack overflow, however deep it nests), and a document written
// out reads back to the same document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "jsondec/jsondec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto document = jsondec::Parse(text);
  if (!document) {
    return 0;
  }
  const auto again = jsondec::Parse(document->dump());
  if (!again || *again != *document) {
    std::abort();
  }
  // The field readers on whatever the document holds.
  std::string text_field;
  std::int64_t number = 0;
  std::uint64_t unsigned_number = 0;
  bool flag = false;
  std::vector<std::string> list;
  static_cast<void>(jsondec::Get(*document, "a", text_field));
  static_cast<void>(jsondec::Get(*document, "a", number));
  static_cast<void>(jsondec::Get(*document, "a", unsigned_number));
  static_cast<void>(jsondec::Get(*document, "a", flag));
  static_cast<void>(jsondec::Get(*document, "a", list));
  return 0;
}
