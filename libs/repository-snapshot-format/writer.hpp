#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "repository-snapshot-format/format.hpp"
#include "repository-snapshot-format/kind.hpp"

namespace rsfformat {

// Where a writer's bytes go. A write takes all bytes or fails.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual core::Status Write(std::string_view bytes) = 0;
};

// Collects the bytes in memory.
class StringSink final : public Sink {
 public:
  core::Status Write(std::string_view bytes) override {
    bytes_.append(bytes);
    return {};
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Writes to a file through a buffer. Close() reports whether every byte reached
// the file; a sink destroyed without Close() closes the file quietly.
class FileSink final : public Sink {
 public:
  // Creates or truncates the file, mode 0666 before the umask.
  static core::Result<FileSink> Create(const std::filesystem::path& path);

  FileSink(FileSink&& other) noexcept;
  FileSink& operator=(FileSink&&) = delete;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override;

  core::Status Write(std::string_view bytes) override;
  core::Status Close();

 private:
  FileSink(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  core::Status flush();

  int fd_ = -1;
  std::filesystem::path path_;
  std::string buffer_;
};

// Single values in the file's encoding. Each takes the running byte count and
// returns it plus the bytes written.
core::Result<std::int64_t> WriteSizeField(std::int64_t count, std::int64_t value, Sink& sink);  // low 32 bits
core::Result<std::int64_t> WriteInt64Field(std::int64_t count, std::int64_t value, Sink& sink);
core::Result<std::int64_t> WriteFloatField(std::int64_t count, double value, Sink& sink);
core::Result<std::int64_t> WriteFixedStringField(std::int64_t count, std::string_view value,
                                                 std::int64_t width, Sink& sink);
core::Result<std::int64_t> WriteStringField(std::int64_t count, std::string_view value, Sink& sink);
core::Result<std::int64_t> WriteBoolField(std::int64_t count, bool value, Sink& sink);

namespace detail {

inline void AppendU32(std::string& out, std::uint32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}

inline void StoreU32(std::string& out, std::size_t at, std::uint32_t value) {
  std::memcpy(out.data() + at, &value, 4);
}

// A size for a u32 field, or the error that it does not fit.
core::Result<std::uint32_t> CheckedSize(std::int64_t size, std::string_view what, std::string_view field);

core::Error FixedSizeMismatch(std::int64_t size, std::int64_t width);

inline void AppendName(std::string& out, std::string_view name) {
  AppendU32(out, static_cast<std::uint32_t>(name.size()));
  out.append(name);
}

// The index entries of T's fields; returns how many there are.
template <RecordKind T>
std::int64_t AppendEntries(std::string& out, std::int64_t version) {
  static_assert(kind::ValidKind<T>());
  std::int64_t count = 0;
  kind::ForEachField<T>([&](auto i) {
    constexpr auto spec = kind::kField<T, i>;
    using M = kind::MemberOf<T, i>;
    if constexpr (!spec.key_only) {
      ++count;
      AppendName(out, spec.name);
      if constexpr (kind::Array<M>) {
        using E = kind::ElementOf<M>;
        AppendU32(out, kTypeArray);
        if (version > 1) {
          if constexpr (RecordKind<E>) {
            if constexpr (!spec.key.empty()) {
              constexpr kind::KeyShape key = kind::ArrayKey<T, i>();
              out.push_back(1);
              AppendU32(out, key.type);
              AppendU32(out, key.width);
            } else {
              out.push_back(0);
            }
          } else {
            out.push_back(0);
          }
          AppendU32(out, kind::KindCode<E>());
        }
        if constexpr (RecordKind<E>) {
          std::string element;
          const std::int64_t subfields = AppendEntries<E>(element, version);
          AppendU32(out, static_cast<std::uint32_t>(subfields));
          out += element;
        } else {
          AppendU32(out, 0);
        }
      } else {
        constexpr std::int64_t type = kind::ScalarType<M>(spec.fixed);
        AppendU32(out, type);
        if constexpr (type == kTypeFixedString) {
          AppendU32(out, spec.fixed);
        }
      }
    }
  });
  return count;
}

template <class M>
core::Status AppendScalar(std::string& out, const M& value, std::int64_t fixed, std::string_view field) {
  if constexpr (std::same_as<M, bool>) {
    out.push_back(value ? 1 : 0);
  } else if constexpr (kind::Integer<M>) {
    char slot[kIntSlotSize];
    PutIntSlot(value, slot);
    out.append(slot, kIntSlotSize);
  } else if constexpr (std::floating_point<M>) {
    const auto wide = static_cast<double>(value);
    char bytes[8];
    std::memcpy(bytes, &wide, 8);
    out.append(bytes, 8);
  } else {
    const auto size = static_cast<std::int64_t>(value.size());
    if (fixed > 0) {
      if (size != fixed) return std::unexpected(FixedSizeMismatch(size, fixed));
    } else {
      auto length = CheckedSize(size, "a string", field);
      if (!length) return std::unexpected(length.error());
      AppendU32(out, *length);
    }
    out.append(value);
  }
  return {};
}

template <RecordKind T>
core::Status AppendFields(std::string& out, const T& value);

template <RecordKind T, std::size_t I>
core::Status AppendArray(std::string& out, const kind::MemberOf<T, I>& elements) {
  constexpr auto spec = kind::kField<T, I>;
  using E = kind::ElementOf<kind::MemberOf<T, I>>;
  const std::size_t start = out.size();
  out.append(8, '\0');
  std::size_t key_at = out.size();
  constexpr kind::KeyShape key = kind::ArrayKey<T, I>();
  if constexpr (key.width > 0) {
    out.append(elements.size() * (key.width + 4), '\0');
  }
  for (const E& element : elements) {
    const std::size_t element_start = out.size();
    if constexpr (RecordKind<E>) {
      if (auto appended = AppendFields(out, element); !appended) return appended;
    } else {
      if (auto appended = AppendScalar(out, element, spec.fixed, spec.name); !appended) return appended;
    }
    if constexpr (key.width > 0) {
      constexpr int key_field = kind::FieldPosition<E>(spec.key);
      const auto& key_value = element.*(kind::kField<E, key_field>.member);
      if constexpr (key.type == kKeyString) {
        if (static_cast<std::int64_t>(key_value.size()) != key.width) {
          return std::unexpected(FixedSizeMismatch(static_cast<std::int64_t>(key_value.size()), key.width));
        }
        std::memcpy(out.data() + key_at, key_value.data(), key.width);
      } else {
        PutIntSlot(key_value, out.data() + key_at);
      }
      auto length =
          CheckedSize(static_cast<std::int64_t>(out.size() - element_start), "an element", spec.name);
      if (!length) return std::unexpected(length.error());
      StoreU32(out, key_at + key.width, *length);
      key_at += key.width + 4;
    }
  }
  auto size = CheckedSize(static_cast<std::int64_t>(out.size() - start), "an array", spec.name);
  if (!size) return std::unexpected(size.error());
  StoreU32(out, start, *size);
  StoreU32(out, start + 4,
           static_cast<std::uint32_t>(elements.size()));  // each element takes a byte at least
  return {};
}

template <RecordKind T>
core::Status AppendFields(std::string& out, const T& value) {
  core::Status status;
  kind::ForEachField<T>([&](auto i) {
    constexpr auto spec = kind::kField<T, i>;
    using M = kind::MemberOf<T, i>;
    if constexpr (!spec.key_only) {
      if (!status) return;
      if constexpr (kind::Array<M>) {
        status = AppendArray<T, i>(out, value.*(spec.member));
      } else {
        status = AppendScalar(out, value.*(spec.member), spec.fixed, spec.name);
      }
    }
  });
  return status;
}

}  // namespace detail

// Writes records of kind T in the snapshot-file layout of `version` (1, or 2 and
// above for version 2). The header goes out with the first record; a writer that
// writes no record leaves the destination empty. A record that cannot be
// encoded (a fixed-width string of another length, a size beyond 32 bits)
// writes nothing. The caller flushes and closes the destination.
template <RecordKind T>
class Writer {
 public:
  Writer(Sink& destination, std::int64_t version) : destination_(destination), version_(version) {}

  // Returns the number of bytes written (the header included for the first record).
  core::Result<std::int64_t> WriteObject(const T& value) {
    buffer_.clear();
    if (count_ == 0) {
      if (version_ > 1) {
        buffer_.append(kMagic);
      }
      std::string entries;
      detail::AppendEntries<T>(entries, version_);
      auto size = detail::CheckedSize(static_cast<std::int64_t>(entries.size()) + 4, "the index", "");
      if (!size) return std::unexpected(size.error());
      detail::AppendU32(buffer_, *size);
      buffer_ += entries;
    }
    const std::size_t start = buffer_.size();
    buffer_.append(4, '\0');
    if (auto appended = detail::AppendFields(buffer_, value); !appended) {
      return std::unexpected(appended.error());
    }
    auto size = detail::CheckedSize(static_cast<std::int64_t>(buffer_.size() - start), "a record", "");
    if (!size) return std::unexpected(size.error());
    detail::StoreU32(buffer_, start, *size);
    if (auto written = destination_.Write(buffer_); !written) {
      return std::unexpected(written.error());
    }
    ++count_;
    return static_cast<std::int64_t>(buffer_.size());
  }

  // Records written successfully.
  std::int64_t Count() const { return count_; }

 private:
  Sink& destination_;
  std::int64_t version_;
  std::int64_t count_ = 0;
  std::string buffer_;
};

}  // namespace rsfformat
