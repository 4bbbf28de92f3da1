/*
 * Holds secret settings as stored text and decrypts or re-encrypts them with a given key on
 * demand. A process-wide set of setting locations limits the decryption-failure warning to once
 * per named setting.
 */
#include "config/encrypted_string.hpp"

#include <mutex>
#include <set>

#include "slog/logger.hpp"

namespace config {
namespace {

// The settings whose decryption failure was already reported.
class NoticedSettings {
 public:
  // True the first time a location is offered.
  bool Add(const std::string& location) {
    // The lock lets concurrent decryptions share one set.
    const std::lock_guard lock(mutex_);
    return locations_.insert(location).second;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> locations_;
};

NoticedSettings& noticed() {
  // A function-local static is built on first use, and its initialization is thread-safe.
  static NoticedSettings settings;
  return settings;
}

}  // namespace

core::Status EncryptedString::UnmarshalText(std::string_view text) {
  value_ = text;
  return {};
}

std::string EncryptedString::TryDecrypt(const hvkey::crypt::Key* key) const {
  // Without a value or a key there is nothing to decrypt, so the text is returned as it is, with
  // no warning.
  if (value_.empty() || key == nullptr) {
    return value_;
  }
  if (auto plain = key->DecryptBytes(value_)) {
    return *std::move(plain);
  }
  if (DisableNotice) {
    return value_;
  }
  const std::string message = fmt::format(
      "A sensitive setting could not be decrypted with the current encryption key, so its stored value is being "
      "used unchanged. Either the value is plain text, or it was encrypted with a different key, which can happen "
      "if an encryption key rotation did not re-encrypt it. For details on how to protect this value, see the "
      "Admin Guide: {}",
      kEncryptionGuideURL);
  // A setting without a location cannot be deduplicated, so it warns on every failed call.
  if (Location.empty()) {
    slog::Default().Warn(message);
  } else if (noticed().Add(Location)) {
    slog::Default().Warn(message, "setting", Location);
  }
  return value_;
}

core::Result<EncryptedString::Rotation> EncryptedString::TryRotate(const hvkey::crypt::Key* previous,
                                                                  const hvkey::crypt::Key* next) const {
  if (previous == nullptr || next == nullptr) {
    return core::fail("both keys must be initialized when rotating encrypted values");
  }
  // Equal keys only produce a warning, and the rotation still goes ahead.
  if (previous->Equals(*next)) {
    slog::Default().Warn("Attempting to rotate an encrypted value with the same key");
  }
  if (value_.empty()) {
    return Rotation{};
  }
  auto plain = previous->DecryptBytes(value_);
  // A value the previous key cannot decrypt is reported as unchanged rather than as an error; only
  // encryption with next can fail.
  if (!plain) {
    return Rotation{};
  }
  CORE_ASSIGN_OR_RETURN(std::string payload, next->EncryptBytes(*plain));
  return Rotation{.changed = true, .payload = std::move(payload)};
}

}  // namespace config
