#include "repository-snapshot-format/decode.hpp"

namespace rsfformat {

core::Result<Header> ReadHeader(std::string_view file) {
  if (file.empty()) {
    return Header{};
  }
  ByteSource src(file);
  Reader reader;
  auto index = reader.ReadIndex(src);
  if (!index) return std::unexpected(index.error());
  return Header{std::move(*index), reader.IndexVersion(), reader.Pos()};
}

core::Result<std::vector<RecordRange>> SplitRecords(std::string_view file, std::int64_t first_record,
                                                    std::int64_t parts) {
  ByteSource src(file);
  if (auto sought = src.Seek(first_record); !sought) return std::unexpected(sought.error());
  Reader reader;
  std::vector<std::int64_t> starts;
  while (true) {
    const std::int64_t start = src.Offset();
    auto size = reader.ReadSizeField(src);
    if (!size) {
      if (core::is(size.error(), EndOfFile())) break;
      return std::unexpected(size.error());
    }
    if (*size < 4) {
      return core::fail("record at offset {}: size {} is smaller than its size field", start, *size);
    }
    if (auto skipped = src.Discard(*size - 4); !skipped) {
      return core::fail("record at offset {}: size {} runs past the end of the file", start, *size);
    }
    starts.push_back(start);
  }
  std::vector<RecordRange> ranges;
  const auto records = static_cast<std::int64_t>(starts.size());
  const std::int64_t n = std::min(records, std::max<std::int64_t>(parts, 1));
  if (n == 0) {
    return ranges;
  }
  const std::int64_t chunk = records / n;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t first = i * chunk;
    const std::int64_t next = i + 1 == n ? records : first + chunk;
    const std::int64_t end = next == records ? src.Offset() : starts[static_cast<std::size_t>(next)];
    ranges.push_back({starts[static_cast<std::size_t>(first)], end, next - first});
  }
  return ranges;
}

core::Result<std::int64_t> RecordScanner::sizeAt(std::int64_t offset) {
  const auto file_size = static_cast<std::int64_t>(file_.bytes().size());
  if (offset + 4 > file_size) {
    return std::unexpected(core::wrapf(
        UnexpectedEndOfFile(), "record at offset {}: its size field runs past the end of the file", offset));
  }
  if (offset < block_begin_ || offset + 4 > block_begin_ + block_size_) {
    block_size_ = std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), file_size - offset);
    block_begin_ = offset;
    CORE_TRY(file_.ReadAt(offset, std::span(block_).first(static_cast<std::size_t>(block_size_))));
  }
  const std::int64_t size = Reader::LoadU32(block_.data() + (offset - block_begin_));
  if (size < 4) {
    return core::fail("record at offset {}: size {} is smaller than its size field", offset, size);
  }
  if (size > file_size - offset) {
    return std::unexpected(core::wrapf(
        UnexpectedEndOfFile(), "record at offset {}: size {} runs past the end of the file", offset, size));
  }
  return size;
}

core::Result<std::optional<RecordRange>> RecordScanner::Next(std::int64_t min_bytes) {
  const auto file_size = static_cast<std::int64_t>(file_.bytes().size());
  RecordRange range{next_, next_, 0};
  while (range.end < file_size && (range.end - range.begin < min_bytes || range.records == 0)) {
    auto size = sizeAt(range.end);
    if (!size) {
      // The records before a damaged one make a run of their own; the next call reports the damage.
      if (range.records > 0) break;
      return std::unexpected(std::move(size).error());
    }
    range.end += *size;
    ++range.records;
  }
  next_ = range.end;
  if (range.records == 0) return std::nullopt;
  return range;
}

namespace detail {

std::string JoinPath(std::string_view parent, std::string_view name) {
  return parent.empty() ? std::string(name) : fmt::format("{}.{}", parent, name);
}

core::Error TypeMismatch(std::string_view path, std::int64_t file_type, std::string_view expected) {
  return core::errorf("field {} has type {} in the file where the record kind needs {}", path, file_type,
                      expected);
}

core::Error FixedWidthMismatch(std::string_view path, const IndexEntry& entry, std::int64_t width) {
  if (entry.FieldType != kTypeFixedString) {
    return core::errorf("field {} has type {} in the file where the record kind needs a fixed string of {} bytes",
                        path, entry.FieldType, width);
  }
  return core::errorf("field {} is a fixed string of {} bytes in the file where the record kind needs {}", path,
                      entry.FieldSize, width);
}

core::Error KeyMismatch(std::string_view path, const IndexEntry& entry, std::int64_t width,
                        std::int64_t type) {
  if (width == 0) {
    return core::errorf("field {} is keyed in the file (key type {}, size {}) but not in the record kind",
                        path, entry.IndexType, entry.IndexSize);
  }
  return core::errorf(
      "field {} has key type {} of size {} in the file where the record kind has type {} of size {}", path,
      entry.Indexed ? entry.IndexType : 0, entry.Indexed ? entry.IndexSize : 0, type, width);
}

core::Error NotPlainElements(std::string_view path) {
  return core::errorf("field {} has record elements in the file where the record kind has plain values",
                      path);
}

core::Error InRecord(const core::Error& err, std::int64_t offset) {
  if (core::is(err, EndOfFile())) {
    return core::wrapf(UnexpectedEndOfFile(), "record at offset {}: {}", offset, err);
  }
  return core::wrapf(err, "record at offset {}: {}", offset, err);
}

core::Error ArrayError(std::string_view name, std::int64_t offset, std::string_view problem) {
  return core::errorf("array {} at offset {}: {}", name, offset, problem);
}

core::Error OutOfRange(std::string_view name, std::int64_t value, std::int64_t offset) {
  return core::errorf("field {}: value {} at offset {} is out of range", name, value, offset);
}

}  // namespace detail
}  // namespace rsfformat
