#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace metrics {

// The host name the reader gives, or "unknown" when it gives none.
std::string nodeNameFrom(const std::function<std::optional<std::string>()>& read_host_name);

// The 25 LinkingTo targets counted by name in the ASH counter.
const std::set<std::string, std::less<>>& knownLinkingTo();

}  // namespace metrics
