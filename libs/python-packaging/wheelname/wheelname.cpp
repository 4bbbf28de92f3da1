#include "python-packaging/wheelname/wheelname.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace pypkg::wheelname {

namespace {

constexpr std::string_view kSuffix = ".whl";

template <class... Args>
std::unexpected<core::Error> invalid(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(core::wrapf(ErrInvalidWheelFilename(), "{}: {}", ErrInvalidWheelFilename(),
                                     fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace

const core::Error& ErrInvalidWheelFilename() {
  static const core::Error err("invalid wheel filename");
  return err;
}

core::Result<WheelName> Parse(std::string_view filename) {
  if (!filename.ends_with(kSuffix)) {
    return invalid("missing .whl suffix");
  }
  const std::string_view stem = filename.substr(0, filename.size() - kSuffix.size());
  const auto dashes = static_cast<size_t>(std::ranges::count(stem, '-'));
  if (dashes != 4 && dashes != 5) {
    return invalid("expected 5 or 6 dash fields, got {}", dashes + 1);
  }
  // name-version[-build]-interpreters-abis-platforms
  std::vector<std::string_view> fields;
  std::string_view rest = stem;
  for (size_t i = 0; i < dashes - 2; ++i) {
    const size_t dash = rest.find('-');
    fields.push_back(rest.substr(0, dash));
    rest.remove_prefix(dash + 1);
  }
  WheelName wheel;
  wheel.Name = core::to_lower(fields[0]);
  if (dashes == 5) {
    const std::string_view build = fields[2];
    if (build.empty() || build.front() < '0' || build.front() > '9') {
      return invalid("build tag {} must start with a digit", core::quote(build));
    }
    wheel.BuildTag = build;
  }
  auto tags = tags::ParseTag(rest);
  if (!tags) {
    return std::unexpected(
        core::wrapf(tags.error(), "wheel {}: tag: {}", core::quote(filename), tags.error()));
  }
  wheel.Tags = std::move(*tags);
  auto version = version::Parse(fields[1]);
  if (!version) {
    return std::unexpected(
        core::wrapf(version.error(), "wheel {}: version: {}", core::quote(filename), version.error()));
  }
  wheel.Version = std::move(*version);
  return wheel;
}

}  // namespace pypkg::wheelname
