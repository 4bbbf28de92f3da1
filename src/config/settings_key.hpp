#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "hvkey/crypt/key.hpp"
#include "services/storage/storage_server.hpp"

// Where the settings key comes from.
namespace config {

// The variable that overrides every stored key.
inline constexpr std::string_view kEncryptionKeyVariable = "WENDRY_ENCRYPTION_KEY";
// The key's place in persistent storage.
inline constexpr std::string_view kKeyDirectory = "encryption";
inline constexpr std::string_view kKeyAddress = "halvern-wy.key";

struct StoredKey {
  std::shared_ptr<const hvkey::crypt::Key> key{};  // null when none is stored and none was made
  bool created = false;
};

// The key in persistent storage; when there is none and `create` is set, a new
// random key stored as its hexadecimal text. A storage failure is returned.
core::Result<StoredKey> NewEncryptionKeySource(virizador::StorageServer& storage, bool create);

}  // namespace config
