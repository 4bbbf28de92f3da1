#pragma once

// Whether the platform's cryptography runs in FIPS mode: read once, from the
// OpenSSL default properties, on first use.
namespace hvkey::crypt {

bool fipsMode();

// Replaces the mode for the life of the object, for tests of both modes.
class ScopedFipsMode {
 public:
  explicit ScopedFipsMode(bool enabled);
  ~ScopedFipsMode();
  ScopedFipsMode(const ScopedFipsMode&) = delete;
  ScopedFipsMode& operator=(const ScopedFipsMode&) = delete;

 private:
  bool previous_;
};

}  // namespace hvkey::crypt
