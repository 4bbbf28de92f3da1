#include "config/priority_config.hpp"

#include <charconv>
#include <optional>

#include "core/text.hpp"
#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"

namespace config {
namespace {

// The name as a decimal integer with an optional sign.
core::Result<std::int64_t> priorityNumber(std::string_view name) {
  const std::string_view digits = name.starts_with('+') ? name.substr(1) : name;
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec == std::errc::result_out_of_range) {
    return core::fail("parsing {}: value out of range", core::quote(name));
  }
  const bool two_signs = digits.data() != name.data() && digits.starts_with('-');
  if (ec != std::errc{} || end != digits.data() + digits.size() || two_signs) {
    return core::fail("parsing {}: invalid syntax", core::quote(name));
  }
  return number;
}

}  // namespace

core::Status ConcurrencyStringMap::Verify() const {
  for (const auto& [name, concurrency] : *this) {
    if (auto number = priorityNumber(name); !number) {
      return core::fail("error parsing concurrency section value: {}", number.error());
    }
  }
  return {};
}

ConcurrencyMap ConcurrencyStringMap::Int64Map() const {
  ConcurrencyMap numbered;
  for (const auto& [name, concurrency] : *this) {
    if (auto number = priorityNumber(name)) {
      numbered.emplace(*number, concurrency);
    }
  }
  return numbered;
}

const gcfgenv::StructDesc& priorityDesc() {
  using Section = Priority;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "Priority", {
                      CONFIG_KEY(Download, "priority of downloading a remote package", kInternal | kHup)
                          .With(kDocumentedDefaultTag, "0"),
                      CONFIG_KEY(Sync, "priority of syncing a repository with its remotes", kInternal | kHup)
                          .With(kDocumentedDefaultTag, "0"),
                  });
  return desc;
}

const gcfgenv::StructDesc& concurrencyDesc() {
  using Section = Concurrency;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "Concurrency", {
                         CONFIG_KEY(MaxConcurrency, "concurrency limit of that priority", kInternal | kHup)
                             .With(kDocumentedDefaultTag, "2"),
                     });
  return desc;
}

}  // namespace config
