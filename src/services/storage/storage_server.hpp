#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "core/error.hpp"

// The server's persistent storage, as the storage library offers it: items
// addressed by a directory and an address within it.
namespace virizador {

// What Get found. Without `found` the other members are empty.
struct StoredItem {
  bool found = false;
  std::unique_ptr<std::istream> reader{};
  std::int64_t size = 0;
  std::chrono::system_clock::time_point modified{};
};

// Where Put stored an item.
struct StoredLocation {
  std::string directory{};
  std::string address{};
};

// Writes an item's content; a failure abandons the Put.
using Resolver = std::function<core::Status(std::ostream& out)>;

class StorageServer {
 public:
  virtual ~StorageServer() = default;
  // The item, or found = false when there is none; an error means the storage
  // could not tell.
  virtual core::Result<StoredItem> Get(std::string_view directory, std::string_view address) = 0;
  // Stores what the resolver writes, replacing any item at the place whole.
  virtual core::Result<StoredLocation> Put(const Resolver& resolver, std::string_view directory,
                                           std::string_view address) = 0;
};

// Items as files <root>/<directory>/<address>, readable by the owner alone
// (directories 0700, files 0600), each written to a temporary file and
// renamed into place. Directory and address must be plain names.
class DirectoryStorageServer : public StorageServer {
 public:
  explicit DirectoryStorageServer(std::string root) : root_(std::move(root)) {}
  core::Result<StoredItem> Get(std::string_view directory, std::string_view address) override;
  core::Result<StoredLocation> Put(const Resolver& resolver, std::string_view directory,
                                   std::string_view address) override;

 private:
  std::string root_;
};

}  // namespace virizador
