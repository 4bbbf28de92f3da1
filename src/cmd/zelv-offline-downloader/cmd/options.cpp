/*
 * Keeps one process-wide Options object, made on first use and shared by reference.
 */
#include "cmd/zelv-offline-downloader/cmd/options.hpp"

namespace cmd {

Options& GetOptions() {
  static Options options;
  return options;
}

}  // namespace cmd
