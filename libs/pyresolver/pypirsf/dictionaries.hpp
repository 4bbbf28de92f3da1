#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The two file-wide dictionaries of a PyPI snapshot file, both held by its first
// project record: `depsdict` (the dependency names that requirements refer to by
// number, and the Zstandard dictionary the blobs are compressed with) and
// `tagsdict` (the wheel tags that tag sets refer to by number).
namespace pyresolver::pypirsf {

class ZstdDecoder;

class Dict {
 public:
  // No names and no decoder: what an empty `depsdict` field gives.
  Dict();
  Dict(Dict&&) noexcept;
  Dict& operator=(Dict&&) noexcept;
  ~Dict();

  // Dependency names; requirement id k refers to Names()[k - 1].
  std::span<const std::string> Names() const { return names_; }
  bool HasDecoder() const { return decoder_ != nullptr; }

  // The Zstandard frames of a blob, decoded and joined (at most 64 MiB); fails
  // without a decoder. Calls on one Dict run one at a time.
  core::Result<std::string> Decompress(std::string_view frames) const;

  // Ends the decoder; the names stay.
  void Close();

 private:
  friend core::Result<Dict> ParseDepsdictField(std::string_view field);

  std::vector<std::string> names_;
  std::unique_ptr<ZstdDecoder> decoder_;
};

// Format byte 1, a uvarint count of names, the names, a uvarint dictionary
// length and the dictionary (none when 0); bytes after it are ignored.
core::Result<Dict> ParseDepsdictField(std::string_view field);

class TagDict {
 public:
  // The wheel-tag text of entry k (1-based); none outside 1..Len().
  std::optional<std::string_view> Tag(std::uint64_t k) const {
    if (k == 0 || k > triples_.size()) return std::nullopt;
    return triples_[k - 1];
  }
  std::size_t Len() const { return triples_.size(); }
  // The file declares its wheel-tag data complete.
  bool Complete() const { return complete_; }

 private:
  friend core::Result<TagDict> ParseTagsdictField(std::string_view field);

  std::vector<std::string> triples_;
  bool complete_ = false;
};

// Format byte 1, a completeness byte (0 or 1), then non-empty tag texts to the
// end of the field.
core::Result<TagDict> ParseTagsdictField(std::string_view field);

}  // namespace pyresolver::pypirsf
