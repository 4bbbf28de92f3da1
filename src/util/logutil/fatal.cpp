#include "util/logutil/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace logutil::detail {

void handleFatal(const slog::Context& ctx, const slog::Record& record) {
  // The process ends whether or not the record could be written.
  static_cast<void>(slog::Default().handler()->Handle(ctx, record));
  // _Exit runs no clean-up (other threads may still use what exit would tear
  // down), so flush what was printed so far first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace logutil::detail
