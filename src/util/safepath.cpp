#include "util/safepath.hpp"

#include "core/text.hpp"

namespace util {

const core::Error& ErrUnsafePathComponent() {
  static const core::Error err("unsafe path component");
  return err;
}

core::Status CheckPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::unexpected(
        core::wrapf(ErrUnsafePathComponent(), "{} {}", ErrUnsafePathComponent(), core::quote(name)));
  }
  return {};
}

core::Result<std::filesystem::path> JoinPathComponent(const std::filesystem::path& dir,
                                                      std::string_view name) {
  if (auto checked = CheckPathComponent(name); !checked) {
    return std::unexpected(checked.error());
  }
  return dir / name;
}

}  // namespace util
