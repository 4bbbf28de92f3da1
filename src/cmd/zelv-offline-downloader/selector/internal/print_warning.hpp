#pragma once

// Test output of warnings: kind 5 "name" 1.0 4.5-jammy.
#include <ostream>

#include "cmd/zelv-offline-downloader/selector/warnings.hpp"

namespace selector {

inline void PrintTo(const Warning& warning, std::ostream* out) {
  *out << "kind " << static_cast<int>(warning.Kind) << " \"" << warning.Package << "\" " << warning.Version
       << " " << warning.Platform.Key();
}

}  // namespace selector
