#include "rsf/record_index.hpp"

#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"

namespace rsf {

core::Status BuildIndex(const rsfformat::MappedFile& file, IndexRequest& request, std::string_view key_field,
                        rsfformat::Naming naming) {
  request.Schema.clear();
  request.FirstRecordOffset = 0;
  if (file.bytes().empty()) {
    return {};  // a valid file without records
  }
  rsfformat::ByteSource src(file.bytes(), 0, file.NameFor(naming));
  rsfformat::Reader reader;
  auto schema = reader.ReadIndex(src);
  if (!schema) return core::fail(core::wrapf(schema.error(), "error reading RSF index: {}", schema.error()));
  request.Schema = std::move(*schema);
  request.FirstRecordOffset = reader.Pos();
  if (request.Index == nullptr) {
    return {};
  }
  const std::string_view key_path[] = {key_field};
  while (true) {
    const std::int64_t start = reader.Pos();
    auto size = reader.StartRecord(src);
    if (!size) {
      if (core::is(size.error(), rsfformat::EndOfFile())) return {};
      return core::fail(core::wrapf(size.error(), "error reading size: {}", size.error()));
    }
    if (auto advanced = reader.AdvanceTo(src, key_path); !advanced) {
      return core::fail(core::wrapf(advanced.error(), "error advancing to {} while building index: {}",
                                    key_field, advanced.error()));
    }
    auto key = reader.ReadStringField(src);
    if (!key) return core::fail(core::wrapf(key.error(), "error reading {}: {}", key_field, key.error()));
    if (start > rsfformat::kMaxSize) {
      return core::fail(reader.NameFile(core::errorf(
          "error indexing: record {} at offset {} is beyond the index's 32-bit offsets", *key, start)));
    }
    const std::int64_t remaining = start + *size - reader.Pos();
    request.Index->insert_or_assign(request.Index->end(), std::string(*key),
                                    static_cast<std::uint32_t>(start));
    // Always back before the first field, even when the key was the last one.
    if (auto discarded = reader.Discard(remaining, src, {""}); !discarded) {
      return core::fail(core::wrapf(discarded.error(), "error discarding {} remaining bytes: {}", remaining,
                                    discarded.error()));
    }
  }
}

}  // namespace rsf
