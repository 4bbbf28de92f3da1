/*
 * Sets up and uses the key that encrypts settings values. SetupEncryption first moves a legacy key
 * file from disk into persistent storage when storage holds no key. It then takes the key from the
 * environment variable when that is non-empty, and otherwise loads the stored key or stores a new
 * random one. Encrypt and EncryptValue rely on keySource_ having been set by that call. Local
 * buffers that hold a plain key or value are wiped with OPENSSL_cleanse.
 */
#include "config/settings_key.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fmt/ranges.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "config/configuration.hpp"
#include "config/startup.hpp"
#include "util/paths.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoredKeyPath = "/persistent/encryption/halvern-wy.key";

// Whether persistent storage holds the key. A storage that cannot tell is an
// error: taking it for "no key" would replace the key that encrypted the settings.
core::Result<bool> storageHoldsKey(virizador::StorageServer& storage) {
  auto item = storage.Get(kKeyDirectory, kKeyAddress);
  if (!item) {
    return core::fail(core::wrapf(item.error(), "Could not look up the encryption key in persistent storage: {}",
                                  item.error()));
  }
  return item->found;
}

// Copies a legacy key file into persistent storage and backs the file up.
core::Status migrateKeyFile(virizador::StorageServer& storage, const std::string& path) {
  slog::Default().Info("migrating the encryption key file to persistent storage at " + std::string(kStoredKeyPath) +
                           ".",
                       "path", path);
  // If the file cannot be read or the output stream fails, Put fails and the function returns
  // before the rename. The file then stays in place, so the next start tries the migration again.
  const auto copied = storage.Put(
      [&](std::ostream& out) -> core::Status {
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
          return core::fail("open {}: {}", path, std::strerror(errno));
        }
        out << in.rdbuf();
        if (in.bad() || !out) {
          return core::fail("copy {}: {}", path, std::strerror(errno));
        }
        return {};
      },
      kKeyDirectory, kKeyAddress);
  if (!copied) {
    return core::fail(core::wrapf(copied.error(), "Could not migrate the encryption key file to persistent storage: {}",
                                  copied.error()));
  }
  // The backup name takes the current time in seconds. For example, /d/k at 1234 seconds becomes
  // /d/k.bak.1234, so a later migration does not reuse an earlier name.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string backup = fmt::format("{}.bak.{}", path, seconds);
  std::error_code ec;
  fs::rename(path, backup, ec);
  // A failed rename is logged but not returned, because the key is already stored. On the next
  // start the file still exists while storage holds the key, so only the warning branch of
  // SetupEncryption runs.
  if (ec) {
    slog::Default().Error("Could not rename the encryption key file from disk", "error", ec.message());
    return {};
  }
  // The backup holds the key in the clear: the owner alone may read it.
  fs::permissions(backup, fs::perms::owner_read | fs::perms::owner_write, ec);
  slog::Default().Info("The encryption key file has been migrated from disk to persistent storage at " +
                           std::string(kStoredKeyPath) +
                           ". The original key file has been backed up; it holds the key in the clear, so delete the "
                           "backup once the server runs with the migrated key.",
                       "backup_path", backup);
  return {};
}

core::Result<std::string> randomKeyText() {
  // kSize random bytes become 2×kSize lowercase hex digits; for example, bytes 0x0a and 0xff give
  // "0aff". The byte array is wiped once the text exists.
  std::array<unsigned char, hvkey::crypt::Key::kSize> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return core::fail("could not read the secure random source");
  }
  std::string hex = fmt::format("{:02x}", fmt::join(bytes, ""));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return hex;
}

// A line from the terminal with echo off.
core::Result<std::string> readHidden() {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    return core::fail("read the terminal settings: {}", std::strerror(errno));
  }
  termios hidden = saved;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) != 0) {
    return core::fail("turn off the terminal echo: {}", std::strerror(errno));
  }
  std::string value;
  std::getline(std::cin, value);
  // The error state is taken first, and the saved settings are restored before any error return,
  // so a failed read does not leave echo off. At end of input getline sets failbit, not badbit, so
  // the result is an empty value rather than an error.
  const bool failed = std::cin.bad();
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << '\n';
  if (failed) {
    return core::fail("read the terminal: {}", std::strerror(errno));
  }
  return value;
}

}  // namespace

core::Result<StoredKey> NewEncryptionKeySource(virizador::StorageServer& storage, bool create) {
  CORE_ASSIGN_OR_RETURN(virizador::StoredItem item, storage.Get(kKeyDirectory, kKeyAddress));
  if (item.found) {
    CORE_ASSIGN_OR_RETURN(auto key, hvkey::crypt::NewKeyFromReader(*item.reader));
    return StoredKey{.key = std::move(key), .created = false};
  }
  // With create false, a missing key yields a default StoredKey rather than an error.
  if (!create) {
    return StoredKey{};
  }
  CORE_ASSIGN_OR_RETURN(std::string text, randomKeyText());
  auto key = hvkey::crypt::NewKeyFromBytes(text);
  // The hex text is wiped right after parsing, before the parse result is checked.
  OPENSSL_cleanse(text.data(), text.size());
  if (!key) {
    return core::fail(key.error());
  }
  // The key is written back in the same hex form that randomKeyText produced. If Put fails no key
  // is returned, so a new key is not used unless it has been stored.
  CORE_TRY(storage.Put(
      [&](std::ostream& out) -> core::Status {
        out << (*key)->HexString();
        return {};
      },
      kKeyDirectory, kKeyAddress));
  return StoredKey{.key = *std::move(key), .created = true};
}

core::Result<bool> Configuration::SetupEncryption(virizador::StorageServer& storage) {
  // The legacy path defaults to the key's address under Server.DataDir. A non-empty
  // EncryptionKeyPath replaces it after the warning.
  std::string legacy = (fs::path(Server.DataDir) / kKeyAddress).string();
  if (!Server.EncryptionKeyPath.empty()) {
    slog::Default().Warn(
        "The `Server.EncryptionKeyPath` setting is deprecated and will be removed in a future release. The "
        "encryption key now defaults to the Storage.Persistent location unless overridden by the "
        "`WENDRY_ENCRYPTION_KEY` environment variable.");
    legacy = Server.EncryptionKeyPath;
  }
  const auto exists = util::FileExists(legacy);
  if (!exists) {
    return core::fail(
        core::wrapf(exists.error(), "Could not access the encryption key file at {}: {}", legacy, exists.error()));
  }
  // Migration runs before the environment variable is checked, so a key on disk is moved into
  // storage even when the variable then takes precedence.
  if (*exists) {
    CORE_ASSIGN_OR_RETURN(const bool held, storageHoldsKey(storage));
    if (held) {
      slog::Default().Warn(
          "An encryption key exists on disk and persistent storage at /persistent/encryption/halvern-wy.key. The "
          "local key from disk will not be migrated. If you want to use the key from disk, remove the key from "
          "persistent storage and restart the server. If this key has already been migrated, it can safely be backed "
          "up or deleted.",
          "path", legacy);
    } else {
      CORE_TRY(migrateKeyFile(storage, legacy));
    }
  }

  // Only a non-empty value counts, so an empty variable falls through to persistent storage. The
  // result is false because no key was created.
  if (const char* env = std::getenv(std::string(kEncryptionKeyVariable).c_str()); env != nullptr && *env != '\0') {
    CORE_ASSIGN_OR_RETURN(const bool held, storageHoldsKey(storage));
    if (held) {
      slog::Default().Warn(
          "The encryption key environment variable is set, and a key file exists on persistent storage. The "
          "environment variable will take precedence.",
          "env_var", kEncryptionKeyVariable);
    }
    auto key = hvkey::crypt::NewKeyFromBytes(env);
    if (!key) {
      return core::fail(core::wrapf(key.error(),
                                    "Could not initialize encryption key from the non-empty {} environment variable: {}",
                                    kEncryptionKeyVariable, key.error()));
    }
    keySource_ = Key(*std::move(key), KeyLocationType::kEnvironmentVariable);
    return false;
  }

  // create is true, so on a first start a fresh random key is stored and the function reports true
  // to its caller.
  auto stored = NewEncryptionKeySource(storage, true);
  if (!stored) {
    return core::fail(core::wrapf(stored.error(), "Could not initialize encryption key. {}", stored.error()));
  }
  keySource_ = Key(std::move(stored->key), KeyLocationType::kPersistentStorage);
  return stored->created;
}

core::Result<std::string> Configuration::Encrypt(std::string_view plain) const {
  const auto& key = keySource_.Value();
  if (key == nullptr) {
    return core::fail("the settings key is not set up");
  }
  return Server.UseFIPSEncryption ? key->EncryptBytesFIPS(plain) : key->EncryptBytes(plain);
}

core::Status Configuration::EncryptValue() const {
  struct stat input{};
  if (::fstat(STDIN_FILENO, &input) != 0) {
    return core::fail("stat standard input: {}", std::strerror(errno));
  }
  PromptStreams& prompt = Prompt();
  std::string value;
  // Echo is turned off only when standard input is a character device and the prompt reads
  // std::cin, because readHidden works on STDIN and std::cin. Piped input or another stream is
  // read as one plain line.
  if (S_ISCHR(input.st_mode) && prompt.in == &std::cin) {
    std::cerr << "Encryption: Enter the plain text value below.\n";
    CORE_ASSIGN_OR_RETURN(value, readHidden());
  } else {
    std::getline(*prompt.in, value);  // up to the first line feed, which is dropped
    if (prompt.in->bad()) {
      return core::fail("Encryption: could not read the value: {}", std::strerror(errno));
    }
  }
  const auto payload = Encrypt(value);
  // The plain value is wiped whether or not encryption succeeded.
  OPENSSL_cleanse(value.data(), value.size());
  if (!payload) {
    return core::fail(payload.error());
  }
  *prompt.out << *payload << '\n';
  prompt.out->flush();
  // The stream is checked after the flush, so a write error during the flush is reported too.
  if (!*prompt.out) {
    return core::fail("Encryption: Unexpected length. The output may be incomplete");
  }
  return {};
}

}  // namespace config
