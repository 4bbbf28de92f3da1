#pragma once

#include "core/error.hpp"

namespace config {

class Configuration;
class FetchConfig;

// Decides whether a package source keeps the packages it fetches: the
// section's RetainFetchedPackages word ("auto", "yes", "true", "no", "false",
// any case); "auto" defers to Server.RetainFetchedPackages, whose own "auto"
// keeps packages unless the source is served from an offline data directory.
// An unknown word fails naming its section.
core::Status ResolvePackageCaching(const Configuration& config, FetchConfig& section);

}  // namespace config
