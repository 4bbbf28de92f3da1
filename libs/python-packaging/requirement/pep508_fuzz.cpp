// Fuzz target for the PEP 440 and PEP 508 readers: the text is read as a
// version, a specifier set, a marker and a requirement. Whatever reads must
// print to a text that reads back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "python-packaging/marker/marker.hpp"
#include "python-packaging/requirement/requirement.hpp"
#include "python-packaging/version/specifiers.hpp"
#include "python-packaging/version/version.hpp"

namespace {

using namespace pypkg;

// What `parse` reads prints to a text that `parse` reads to a value `same` as it.
template <class Parse, class Same>
void checkRoundTrip(std::string_view text, Parse parse, Same same) {
  const auto value = parse(text);
  if (!value) {
    return;
  }
  const auto again = parse(value->String());
  if (!again || !same(*again, *value)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(
      text, [](std::string_view t) { return version::Parse(t); },
      [](const version::Version& a, const version::Version& b) {
        return a.String() == b.String() && version::compareVersions(a, b) == 0;
      });
  checkRoundTrip(
      text, [](std::string_view t) { return version::NewSpecifiers(t); },
      [](const version::Specifiers& a, const version::Specifiers& b) { return a.Equal(b); });
  checkRoundTrip(
      text, [](std::string_view t) { return marker::Parse(t); },
      [](const marker::Marker& a, const marker::Marker& b) { return a.String() == b.String(); });
  checkRoundTrip(
      text, [](std::string_view t) { return requirement::Parse(t); },
      [](const requirement::Requirement& a, const requirement::Requirement& b) {
        return a.String() == b.String() && a.Name == b.Name && a.Extras == b.Extras && a.URL == b.URL;
      });
  return 0;
}
