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
  name_ = src.Name();
  auto head = src.ReadSome(3);
  if (!head) return std::unexpected(head.error());
  if (head->size() != 3) {
    return core::fail(src.Damage(fmt::format("unexpected index header read length {}", head->size())));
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
  if (size > kMaxIndexSize) {
    return core::fail(
        src.Damage(fmt::format("index size {} exceeds the limit of {} bytes", size, kMaxIndexSize)));
  }
  auto entries = readEntries(src, size + pos_ - 4, 0, 0);
  if (!entries) return std::unexpected(entries.error());
  index_ = std::move(*entries);
  return index_;
}

core::Result<Index> Reader::readEntries(ByteSource& src, std::int64_t end, std::int64_t count, int depth) {
  if (depth > kMaxIndexDepth) {
    return core::fail(src.Damage(
        fmt::format("index nests deeper than {} levels at offset {}", kMaxIndexDepth, src.Offset())));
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
      return core::fail(
          src.Damage(fmt::format("unexpected index position {}; index max pos reported is {}", pos_, end)));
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

Reader::Steps Reader::resolvePrefix(Path path) const {
  Steps steps;
  const Index* list = &index_;
  for (const std::string_view name : path) {
    std::int64_t found = -1;
    if (name.empty()) {
      found = list->empty() ? -1 : 0;
    } else {
      const auto it = std::ranges::find(*list, name, &IndexEntry::FieldName);
      found = it == list->end() ? -1 : it - list->begin();
    }
    if (found < 0) break;
    steps.push_back({static_cast<std::int32_t>(found), name.empty()});
    list = &(*list)[static_cast<std::size_t>(found)].Subfields;
  }
  return steps;
}

const Index* Reader::listAfter(const Steps& steps, std::size_t n) const {
  const Index* list = &index_;
  for (std::size_t i = 0; i < n; ++i) {
    const auto entry = static_cast<std::size_t>(steps[i].entry);
    if (entry >= list->size()) return nullptr;
    list = &(*list)[entry].Subfields;
  }
  return list;
}

core::Result<FieldRef> Reader::Resolve(Path path) const {
  FieldRef ref;
  ref.steps_ = resolvePrefix(path);
  if (ref.steps_.size() != path.size()) {
    return core::fail(notInIndex(path));
  }
  return ref;
}

core::Error Reader::notInIndex(Path path) const {
  return NameFile(core::wrapf(FieldNotFound(), "field not found in the index: {}", fmt::join(path, ".")));
}

const IndexEntry* Reader::Entry(const FieldRef& path) const {
  if (path.steps_.empty() || path.steps_.back().empty) {
    return nullptr;
  }
  const Index* list = listAfter(path.steps_, path.steps_.size() - 1);
  const auto entry = static_cast<std::size_t>(path.steps_.back().entry);
  return list == nullptr || entry >= list->size() ? nullptr : &(*list)[entry];
}

std::string Reader::pathText(const Steps& steps, std::size_t depth) const {
  std::string text;
  const Index* list = &index_;
  for (std::size_t i = 0; i < depth && i < steps.size() && list != nullptr; ++i) {
    if (i > 0) text += '.';
    const auto entry = static_cast<std::size_t>(steps[i].entry);
    if (entry >= list->size()) break;
    if (!steps[i].empty) text += (*list)[entry].FieldName;
    list = &(*list)[entry].Subfields;
  }
  return text;
}

core::Status Reader::AdvanceTo(ByteSource& src, Path path) {
  if (path.empty()) {
    path = kEmptyName;
  }
  auto target = Resolve(path);
  if (!target) return std::unexpected(target.error());
  return AdvanceTo(src, *target);
}

core::Status Reader::AdvanceTo(ByteSource& src, const FieldRef& path) {
  static const FieldRef kBeforeFirstField = [] {
    FieldRef ref;
    ref.steps_.push_back({0, true});
    return ref;
  }();
  const FieldRef& target = path.steps_.empty() ? kBeforeFirstField : path;
  const std::size_t k = target.steps_.size();
  // The walk starts from the current path brought to the target's depth: cut when
  // deeper, or one level deeper before the first field of that level.
  const bool deeper = at_depth_ < k;
  const std::size_t kept = deeper ? at_depth_ : k;
  const Index* from = kept > at_.size() ? nullptr : listAfter(at_, deeper ? kept : kept - 1);
  std::int64_t start = -1;
  if (from == nullptr || (deeper && from->empty())) {
    return core::fail(
        src.Damage(core::wrapf(FieldNotFound(), "field not found: {}", pathText(target.steps_, k))));
  }
  if (!deeper && !at_[kept - 1].empty) {
    start = at_[kept - 1].entry;
  }
  const Index* to = listAfter(target.steps_, k - 1);
  if (from != to || to == nullptr) {
    // Only a caller's slip gets here: the target is not in the list being walked.
    return core::fail(src.Damage(fmt::format("cannot advance from field {} to field {}",
                                             pathText(at_, at_depth_), pathText(target.steps_, k))));
  }
  const std::int64_t end = target.steps_.back().empty ? -1 : target.steps_.back().entry;
  if (auto skipped = skipEntries(src, *from, start + 1, end); !skipped) {
    return skipped;
  }
  setPath(target);
  return {};
}

core::Status Reader::AdvanceToNextElement(ByteSource& src) {
  if (auto skipped = skipRestOfElement(src); !skipped) {
    return skipped;
  }
  // The same path with its last name made empty: before the first field of its list.
  if (at_depth_ == 0) {
    at_.assign(1, {0, true});
    at_depth_ = 1;
  } else {
    at_.back() = {0, true};
  }
  return {};
}

core::Status Reader::AdvanceToNextElement(ByteSource& src, const FieldRef& path) {
  return thenSetPath(skipRestOfElement(src), path);
}

core::Status Reader::AdvanceToNextElement(ByteSource& src, Path path) {
  return thenSetPath(skipRestOfElement(src), path);
}

core::Status Reader::skipRestOfElement(ByteSource& src) {
  // A path without components stands before the first top-level field.
  const std::size_t depth = std::max<std::size_t>(at_depth_, 1);
  const Steps before_first{{0, true}};
  const Steps& steps = at_depth_ == 0 ? before_first : at_;
  const Index* list = steps.size() < depth ? nullptr : listAfter(steps, depth - 1);
  if (list == nullptr || list->empty()) {
    return core::fail(src.Damage(
        core::wrapf(FieldNotFound(), "field not found after field {}", pathText(steps, steps.size()))));
  }
  const std::int64_t from = steps[depth - 1].empty ? 0 : steps[depth - 1].entry + 1;
  return skipEntries(src, *list, from, static_cast<std::int64_t>(list->size()));
}

core::Status Reader::Discard(std::int64_t n, ByteSource& src) {
  if (auto done = src.Discard(n); !done) {
    return done;
  }
  pos_ += n;
  return {};
}

core::Status Reader::Discard(std::int64_t n, ByteSource& src, Path path) {
  return thenSetPath(Discard(n, src), path);
}

core::Status Reader::Discard(std::int64_t n, ByteSource& src, const FieldRef& path) {
  return thenSetPath(Discard(n, src), path);
}

core::Status Reader::Seek(std::int64_t offset, ByteSource& src, Path path) {
  core::Status sought = seekSource(offset, src);
  setPath(path);  // even when the seek failed
  return sought;
}

core::Status Reader::Seek(std::int64_t offset, ByteSource& src, const FieldRef& path) {
  core::Status sought = seekSource(offset, src);
  setPath(path);  // even when the seek failed
  return sought;
}

core::Status Reader::seekSource(std::int64_t offset, ByteSource& src) {
  auto sought = src.Seek(offset);
  pos_ = sought ? *sought : 0;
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
    default: return core::fail(src.Damage(fmt::format("unexpected index field type {}", entry.FieldType)));
  }
}

void Reader::setPath(Path path) {
  at_ = resolvePrefix(path);
  at_depth_ = path.size();
}

void Reader::setPath(const FieldRef& path) {
  at_ = path.steps_;
  at_depth_ = path.steps_.size();
}

}  // namespace rsfformat
