/*
 * Test double of StorageServer that keeps items in memory and fails Get or Put on demand.
 */
#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "services/storage/storage_server.hpp"

namespace config::testing {

// Persistent storage in memory whose operations can be made to fail.
class FaultyStorage : public virizador::StorageServer {
 public:
  // When set, every Get returns this error before looking up items; putFault does the same for
  // Put.
  std::optional<core::Error> getFault;
  std::optional<core::Error> putFault;
  // Contents keyed by (directory, address); tests may fill or inspect it directly.
  std::map<std::pair<std::string, std::string>, std::string> items;
  // Counts every Put call, including those failed by putFault or by the resolver.
  int puts = 0;

  core::Result<virizador::StoredItem> Get(std::string_view directory, std::string_view address) override {
    if (getFault) {
      return core::fail(*getFault);
    }
    const auto it = items.find({std::string(directory), std::string(address)});
    if (it == items.end()) {
      // A missing item is not an error: a default StoredItem comes back instead.
      return virizador::StoredItem{};
    }
    // The reader streams its own copy of the stored text, so later changes to items do not affect
    // it.
    return virizador::StoredItem{.found = true,
                                 .reader = std::make_unique<std::istringstream>(it->second),
                                 .size = static_cast<std::int64_t>(it->second.size()),
                                 .modified = {}};
  }

  core::Result<virizador::StoredLocation> Put(const virizador::Resolver& resolver, std::string_view directory,
                                              std::string_view address) override {
    // Counted before the fault check, so failed attempts also show in puts.
    ++puts;
    if (putFault) {
      return core::fail(*putFault);
    }
    std::ostringstream out;
    // A resolver error returns here and leaves items unchanged; on success an existing key is
    // overwritten.
    CORE_TRY(resolver(out));
    items[{std::string(directory), std::string(address)}] = out.str();
    return virizador::StoredLocation{.directory = std::string(directory), .address = std::string(address)};
  }
};

}  // namespace config::testing
