/*
 * Parses the two dictionary fields of a snapshot's first project record into Dict and TagDict,
 * filling their private members directly as friends. A Dict then decompresses blobs through its
 * Zstandard decoder until Close drops the decoder. Both parsers read through one Cursor and fail
 * on a bad format byte or a short read.
 */
#include "pyresolver/pypirsf/dictionaries.hpp"

#include "internal/wire.hpp"
#include "internal/zstd_decoder.hpp"

namespace pyresolver::pypirsf {

// These special members are defaulted here rather than in the header because
// unique_ptr<ZstdDecoder> needs the complete decoder type wherever it is destroyed.
Dict::Dict() = default;
Dict::Dict(Dict&&) noexcept = default;
Dict& Dict::operator=(Dict&&) noexcept = default;
Dict::~Dict() = default;

core::Result<std::string> Dict::Decompress(std::string_view frames) const {
  if (decoder_ == nullptr) {
    return core::fail("pypirsf: zstd deps field but no dictionary/decoder");
  }
  return decoder_->Decode(frames);
}

void Dict::Close() {
  decoder_.reset();
}

core::Result<Dict> ParseDepsdictField(std::string_view field) {
  Cursor in(field);
  CORE_ASSIGN_OR_RETURN(const std::uint8_t format, in.Byte());
  if (format != 1) {
    return core::fail("pypirsf: bad depsdict format byte 0x{:02x}", format);
  }
  Dict dict;
  CORE_ASSIGN_OR_RETURN(const std::uint64_t count, in.Uvarint());
  dict.names_.reserve(in.Fit(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    CORE_ASSIGN_OR_RETURN(const std::string_view name, in.Str());
    dict.names_.emplace_back(name);
  }
  CORE_ASSIGN_OR_RETURN(const std::uint64_t length, in.Uvarint());
  if (length > in.Remaining()) {
    return core::fail("pypirsf: zdict length {} exceeds {} bytes remaining", length, in.Remaining());
  }
  // Takes the unread tail of the field: with a 20-byte field and 12 bytes left, rest starts at
  // offset 8, and the dictionary is the first length bytes of that tail.
  const std::string_view rest = field.substr(field.size() - in.Remaining());
  CORE_ASSIGN_OR_RETURN(dict.decoder_, ZstdDecoder::New(rest.substr(0, static_cast<std::size_t>(length))));
  return dict;
}

core::Result<TagDict> ParseTagsdictField(std::string_view field) {
  Cursor in(field);
  CORE_ASSIGN_OR_RETURN(const std::uint8_t format, in.Byte());
  if (format != 1) {
    return core::fail("pypirsf: bad tagsdict format byte 0x{:02x}", format);
  }
  CORE_ASSIGN_OR_RETURN(const std::uint8_t complete, in.Byte());
  if (complete > 1) {
    return core::fail("pypirsf: bad tagsdict completeness byte 0x{:02x}", complete);
  }
  TagDict tags;
  tags.complete_ = complete == 1;
  tags.triples_.reserve(in.Remaining() / 2);
  while (!in.Empty()) {
    CORE_ASSIGN_OR_RETURN(const std::string_view tag, in.Str());
    // The error names the empty tag's 0-based position, which is the count of tags kept so far.
    if (tag.empty()) {
      return core::fail("pypirsf: tagsdict entry {} is empty", tags.triples_.size());
    }
    tags.triples_.emplace_back(tag);
  }
  return tags;
}

}  // namespace pyresolver::pypirsf
