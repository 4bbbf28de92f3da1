#pragma once

#include <functional>

#include "core/error.hpp"

namespace config {

class Configuration;

// The re-read of a reload into the copy of the published configuration. It is
// Load with nothing required and the flags and loggers applied again, unless
// replaced (tests replace it to stand for an edited file).
using ReloadLoader = std::function<core::Status(Configuration& copy)>;
ReloadLoader& loadForReload();

}  // namespace config
