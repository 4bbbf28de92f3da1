/*
 * Holds the process-wide platform catalogue in a function-local atomic shared pointer, built from
 * the "all" list on first use; loads and stores swap whole catalogues atomically.
 */
#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"

#include <atomic>
#include <utility>

namespace cmd {
namespace {

std::atomic<std::shared_ptr<const distros::DistroList>>& current() {
  static std::atomic<std::shared_ptr<const distros::DistroList>> catalogue{distros::NewDistroList({"all"})};
  return catalogue;
}

}  // namespace

std::shared_ptr<const distros::DistroList> Catalogue() {
  return current().load();
}

void ReplaceCatalogue(std::shared_ptr<const distros::DistroList> catalogue) {
  current().store(std::move(catalogue));
}

}  // namespace cmd
