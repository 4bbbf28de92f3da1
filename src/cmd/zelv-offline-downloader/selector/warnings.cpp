#include "cmd/zelv-offline-downloader/selector/warnings.hpp"

#include <map>
#include <tuple>

#include <fmt/format.h>

#include "distros/distro_list.hpp"
#include "util/arch.hpp"

namespace selector {

namespace {

// The fields that make a warning distinct, in their sort order.
auto sortKey(const Warning& warning) {
  return std::tuple(static_cast<int>(warning.Kind), warning.Package, warning.Version, warning.Platform.Key());
}

}  // namespace

std::string Platform::Key() const {
  // An architecture name that does not parse leaves the cell's architecture unset.
  const util::Arch arch = util::ParseNewArch(Arch).value_or(util::Arch{});
  return distros::DistroIdentifier(fmt::format("{}.{}", RVersion.Major, RVersion.Minor), Distro, arch);
}

bool operator==(const Warning& a, const Warning& b) {
  return sortKey(a) == sortKey(b);
}

std::vector<Warning> sortWarnings(const std::vector<Warning>& warnings) {
  // The key fields are the sort fields, so the map both removes repeats and orders.
  std::map<decltype(sortKey(Warning{})), const Warning*> distinct;
  for (const Warning& warning : warnings) distinct.try_emplace(sortKey(warning), &warning);
  std::vector<Warning> sorted;
  sorted.reserve(distinct.size());
  for (const auto& [key, warning] : distinct) sorted.push_back(*warning);
  return sorted;
}

}  // namespace selector
