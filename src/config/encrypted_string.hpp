#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "hvkey/crypt/key.hpp"

namespace config {

// Where the settings key came from.
enum class KeyLocationType : std::uint8_t { kNone = 0, kPersistentStorage = 1, kEnvironmentVariable = 2 };

// The settings key in use and its origin.
class Key {
 public:
  Key() = default;
  Key(std::shared_ptr<const hvkey::crypt::Key> value, KeyLocationType location)
      : value_(std::move(value)), location_(location) {}

  // Null until a key is installed.
  const std::shared_ptr<const hvkey::crypt::Key>& Value() const { return value_; }
  KeyLocationType Location() const { return location_; }

 private:
  std::shared_ptr<const hvkey::crypt::Key> value_;
  KeyLocationType location_ = KeyLocationType::kNone;
};

// A secret setting (a password, a client secret): as written in the file, either
// plain text or a payload encrypted with the settings key, decrypted on demand.
class EncryptedString {
 public:
  // Stores the text verbatim; never fails.
  core::Status UnmarshalText(std::string_view text);
  void SetValue(std::string text) { value_ = std::move(text); }
  bool IsSet() const { return !value_.empty(); }

  void Overwritten() { overwritten_ = true; }
  bool IsOverwritten() const { return overwritten_; }

  // "***" when set, else empty: the value itself never reaches a listing.
  std::string String() const { return IsSet() ? "***" : ""; }

  // The plain value: the payload decrypted with the key, or the stored text as it
  // stands when there is no key or it does not decrypt (then a warning names the
  // setting, once per setting and process, unless DisableNotice).
  std::string TryDecrypt(const hvkey::crypt::Key* key) const;

  struct Rotation {
    bool changed = false;
    std::string payload{};  // the value encrypted with the new key, when changed
  };
  // The value re-encrypted with `next` when `previous` decrypts it; unchanged for
  // an empty, plain or foreign value. The stored value stays as it is.
  core::Result<Rotation> TryRotate(const hvkey::crypt::Key* previous, const hvkey::crypt::Key* next) const;

  // The dotted path of the setting ("Postgres.Password"), set after loading.
  std::string Location;
  bool DisableNotice = false;

 private:
  std::string value_;
  bool overwritten_ = false;
};

// The address of the administrator guide's page on settings encryption.
inline constexpr std::string_view kEncryptionGuideURL =
    "https://docs.kavelwendry.invalid/wendry/admin/server-management/encryption/";

}  // namespace config
