#include "locations/manifest_url.hpp"

#include <vector>

#include "util/paths.hpp"
#include "util/url.hpp"

namespace locations {

std::string DeriveManifestURL(std::string_view base, std::string_view suffix) {
  if (base.starts_with("file://")) {
    auto url = util::URL::Parse(base);
    if (!url) {
      return std::string(base);
    }
    url->SetPath(util::CleanPath(std::string(url->Path()) + "/" + std::string(suffix)));
    return url->String();
  }
  if (base.ends_with('/')) {
    base.remove_suffix(1);
  }
  return std::string(base) + std::string(suffix);
}

std::string ServerRootURL(std::string_view manifest_url) {
  const std::size_t slash = manifest_url.rfind('/');
  if (slash != std::string_view::npos && manifest_url.substr(slash + 1) == "manifest") {
    return std::string(manifest_url.substr(0, slash));
  }
  return std::string(manifest_url);
}

std::string JoinFileURL(std::string_view file_url, std::initializer_list<std::string_view> elements) {
  std::string joined(file_url);
  for (const std::string_view element : elements) {
    joined = util::JoinPath(joined, element);
  }
  constexpr std::string_view kCollapsed = "file:/";
  if (const std::size_t at = joined.find(kCollapsed); at != std::string::npos) {
    joined.replace(at, kCollapsed.size(), "file:///");
  }
  return joined;
}

}  // namespace locations
