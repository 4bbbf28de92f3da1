#pragma once

#include <any>
#include <concepts>
#include <memory>
#include <utility>

namespace slog {

// Request-scoped values that handlers may read, in an immutable chain: each
// WithValue makes a new context over its parent. Keys of different types never
// match, even when they compare alike.
class Context {
 public:
  // A context without values.
  Context() = default;

  template <std::equality_comparable Key>
  Context WithValue(Key key, std::any value) const {
    return Context(std::make_shared<const Entry>(Entry{std::move(key), std::move(value), entries_}));
  }

  // The value stored under the key by the innermost WithValue, or null.
  template <std::equality_comparable Key>
  const std::any* Find(const Key& key) const {
    for (const Entry* entry = entries_.get(); entry != nullptr; entry = entry->parent.get()) {
      if (const Key* stored = std::any_cast<Key>(&entry->key); stored != nullptr && *stored == key) {
        return &entry->value;
      }
    }
    return nullptr;
  }

 private:
  struct Entry {
    std::any key;
    std::any value;
    std::shared_ptr<const Entry> parent;
  };

  explicit Context(std::shared_ptr<const Entry> entries) : entries_(std::move(entries)) {}

  std::shared_ptr<const Entry> entries_;
};

}  // namespace slog
