// Fuzz target for the JSON reader: any text gives a document or an error (never
// a crash or a stack overflow, however deep it nests), a document written out
// reads back to the same document, and a read that leaves members out accepts
// exactly the texts a whole read does and gives the whole document without them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jsondec/jsondec.hpp"

namespace {

// The members the filtered read leaves out: those named from "x", at any depth.
bool kept(std::string_view key) { return !key.starts_with('x'); }

jsondec::Json withoutRefused(const jsondec::Json& value) {
  if (value.is_object()) {
    jsondec::Json object = jsondec::Json::object();
    for (const auto& [key, member] : value.items()) {
      if (kept(key)) object[key] = withoutRefused(member);
    }
    return object;
  }
  if (value.is_array()) {
    jsondec::Json array = jsondec::Json::array();
    for (const jsondec::Json& element : value) array.push_back(withoutRefused(element));
    return array;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto document = jsondec::Parse(text);
  const auto filtered =
      jsondec::Parse(text, [](std::span<const std::string>, std::string_view key) { return kept(key); });
  if (filtered.has_value() != document.has_value() ||
      (document && *filtered != withoutRefused(*document))) {
    std::abort();
  }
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
