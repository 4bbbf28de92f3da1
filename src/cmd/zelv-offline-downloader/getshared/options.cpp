/*
 * A function-local static, made on the first call and shared afterwards.
 */
#include "cmd/zelv-offline-downloader/getshared/options.hpp"

namespace cmd {

Options& GetOptions() {
  static Options options;
  return options;
}

}  // namespace cmd
