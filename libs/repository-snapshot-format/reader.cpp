#include "repository-snapshot-format/reader.hpp"

#include <algorithm>

#include <fmt/ranges.h>

namespace rsfformat {

namespace {

// Real indexes nest three levels; the cap keeps a crafted one from exhausting the stack.
constexpr int kMaxIndexDepth = 32;

constexpr std::string_view kEmptyName[] = {""};

}  // namespace

const core::Error& FieldNotFound() {
  static const core::Error err("field not found");
  return err;
}

core::Result<Index> Reader::ReadIndex(ByteSource& src) {
  index_.clear();
  auto head = src.ReadSome(3);
  if (!head) return std::unexpected(head.error());
  if (head->size() != 3) {
    return core::fail("unexpected index header read length {}", head->size());
  }
  std::int64_t size = 0;
  if (*head == kMagic) {
    index_version_ = 2;
    pos_ += 3;
    auto read = ReadSizeField(src);
    if (!read) return std::unexpected(read.error());
    size = *read;
  } else {
    index_version_ = 1;
    auto last = src.ReadSome(1);
    if (!last) return std::unexpected(last.error());
    pos_ += 4;
    char bytes[4] = {(*head)[0], (*head)[1], (*head)[2], (*last)[0]};
    size = LoadU32(bytes);
  }
  auto entries = readEntries(src, size + pos_ - 4, 0, 0);
  if (!entries) return std::unexpected(entries.error());
  index_ = std::move(*entries);
  return index_;
}

core::Result<Index> Reader::readEntries(ByteSource& src, std::int64_t end, std::int64_t count, int depth) {
  if (depth > kMaxIndexDepth) {
    return core::fail("index nests deeper than {} levels at offset {}", kMaxIndexDepth, src.Offset());
  }
  Index entries;
  while (!(count > 0 && static_cast<std::int64_t>(entries.size()) == count) && pos_ != end) {
    IndexEntry entry;
    auto name = ReadStringField(src);
    if (!name) return std::unexpected(name.error());
    entry.FieldName = *name;
    auto type = ReadSizeField(src);
    if (!type) return std::unexpected(type.error());
    entry.FieldType = *type;
    std::int64_t subfields = 0;
    if (entry.FieldType == kTypeArray) {
      if (index_version_ == 2) {
        auto indexed = ReadBoolField(src);
        if (!indexed) return std::unexpected(indexed.error());
        entry.Indexed = *indexed;
        if (entry.Indexed) {
          auto index_type = ReadSizeField(src);
          if (!index_type) return std::unexpected(index_type.error());
          entry.IndexType = *index_type;
          auto index_size = ReadSizeField(src);
          if (!index_size) return std::unexpected(index_size.error());
          entry.IndexSize = *index_size;
        }
        auto subfield_type = ReadSizeField(src);
        if (!subfield_type) return std::unexpected(subfield_type.error());
        entry.SubfieldType = *subfield_type;
      }
      auto subfield_count = ReadSizeField(src);
      if (!subfield_count) return std::unexpected(subfield_count.error());
      subfields = *subfield_count;
    }
    if (entry.FieldType == kTypeFixedString) {
      auto fixed = ReadSizeField(src);
      if (!fixed) return std::unexpected(fixed.error());
      entry.FieldSize = *fixed;
    }
    if (pos_ > end) {
      return core::fail("unexpected index position {}; index max pos reported is {}", pos_, end);
    }
    if (subfields > 0) {
      auto nested = readEntries(src, end, subfields, depth + 1);
      if (!nested) return std::unexpected(nested.error());
      entry.Subfields = std::move(*nested);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

template <class Name>
core::Result<Reader::Found> Reader::find(std::span<const Name> names, bool then_empty) const {
  const std::size_t count = names.size() + (then_empty ? 1 : 0);
  const Index* list = &index_;
  for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
    const std::string_view name = i < names.size() ? std::string_view(names[i]) : std::string_view();
    std::int64_t found = -1;
    if (name.empty()) {
      found = list->empty() ? -1 : 0;
    } else {
      const auto it = std::ranges::find(*list, name, &IndexEntry::FieldName);
      found = it == list->end() ? -1 : it - list->begin();
    }
    if (found < 0) {
      return std::unexpected(FieldNotFound());
    }
    if (i + 1 >= count) {
      return Found{list, name.empty() ? -1 : found};
    }
    list = &(*list)[static_cast<std::size_t>(found)].Subfields;
  }
  return Found{list, -1};  // not reached: the loop runs at least once and returns on its last name
}

core::Status Reader::AdvanceTo(ByteSource& src, Path path) {
  if (path.empty()) {
    path = kEmptyName;
  }
  // The walk starts from the current path brought to the target's depth: cut when
  // deeper, or one level deeper before the first field of that level.
  const std::span<const std::string> current(at_);
  const bool deeper = current.size() < path.size();
  auto from = find(current.first(std::min(current.size(), path.size())), deeper);
  if (!from) return std::unexpected(from.error());
  auto to = find(path, false);
  if (!to) return std::unexpected(to.error());
  if (from->list != to->list) {
    // Only a caller's slip gets here: the target is not in the list being walked.
    return core::fail("cannot advance from field {} to field {}", fmt::join(at_, "."), fmt::join(path, "."));
  }
  if (auto skipped = skipEntries(src, *from->list, from->position + 1, to->position); !skipped) {
    return skipped;
  }
  setPath(path);
  return {};
}

core::Status Reader::AdvanceToNextElement(ByteSource& src) {
  if (auto skipped = skipRestOfElement(src); !skipped) {
    return skipped;
  }
  if (at_.empty()) {
    at_.emplace_back();
  }
  at_.back().clear();
  return {};
}

core::Status Reader::AdvanceToNextElement(ByteSource& src, Path path) {
  if (auto skipped = skipRestOfElement(src); !skipped) {
    return skipped;
  }
  setPath(path);
  return {};
}

core::Status Reader::skipRestOfElement(ByteSource& src) {
  auto from = find(std::span<const std::string>(at_), false);
  if (!from) return std::unexpected(from.error());
  return skipEntries(src, *from->list, from->position + 1, static_cast<std::int64_t>(from->list->size()));
}

core::Status Reader::Discard(std::int64_t n, ByteSource& src) {
  if (auto done = src.Discard(n); !done) {
    return done;
  }
  pos_ += n;
  return {};
}

core::Status Reader::Discard(std::int64_t n, ByteSource& src, Path path) {
  if (auto done = Discard(n, src); !done) {
    return done;
  }
  setPath(path);
  return {};
}

core::Status Reader::Seek(std::int64_t offset, ByteSource& src, Path path) {
  auto sought = src.Seek(offset);
  pos_ = sought ? *sought : 0;
  setPath(path);
  if (!sought) return std::unexpected(sought.error());
  return {};
}

core::Status Reader::skipEntries(ByteSource& src, const Index& list, std::int64_t from, std::int64_t to) {
  for (std::int64_t i = from; i < to; ++i) {
    if (auto skipped = SkipValue(src, list[static_cast<std::size_t>(i)]); !skipped) {
      return skipped;
    }
  }
  return {};
}

core::Status Reader::SkipValue(ByteSource& src, const IndexEntry& entry) {
  switch (entry.FieldType) {
    case kTypeString: {
      auto length = ReadSizeField(src);
      if (!length) return std::unexpected(length.error());
      return Discard(*length, src);
    }
    case kTypeFixedString: return Discard(entry.FieldSize, src);
    case kTypeBool: return Discard(1, src);
    case kTypeArray: {
      auto size = ReadSizeField(src);
      if (!size) return std::unexpected(size.error());
      return Discard(*size - 4, src);
    }
    case kTypeFloat: return Discard(8, src);
    case kTypeInt: return Discard(kIntSlotSize, src);
    default: return core::fail("unexpected index field type {}", entry.FieldType);
  }
}

void Reader::setPath(Path path) {
  at_.assign(path.begin(), path.end());
}

}  // namespace rsfformat
