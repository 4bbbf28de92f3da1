#include "rsf/reader/field.hpp"

#include <string>

#include <fmt/ranges.h>

namespace rsf {

namespace {

std::string describe(std::int64_t type, std::int64_t width) {
  switch (type) {
    case rsfformat::kTypeString: return "a string";
    case rsfformat::kTypeFixedString: return fmt::format("a fixed string of {} bytes", width);
    case rsfformat::kTypeBool: return "a boolean";
    case rsfformat::kTypeArray: return "an array";
    case rsfformat::kTypeFloat: return "a float";
    case rsfformat::kTypeInt: return "an integer";
    default: return fmt::format("type {}", type);
  }
}

}  // namespace

core::Result<rsfformat::FieldRef> RequireField(const rsfformat::Reader& fields, rsfformat::Path path,
                                               std::int64_t type, std::int64_t width) {
  CORE_ASSIGN_OR_RETURN(rsfformat::FieldRef ref, fields.Resolve(path));
  const rsfformat::IndexEntry* found = fields.Entry(ref);
  if (found == nullptr) {
    return core::fail(fields.NameFile(
        core::wrapf(rsfformat::FieldNotFound(), "field not found in the index: {}", fmt::join(path, "."))));
  }
  const rsfformat::IndexEntry& entry = *found;
  if (entry.FieldType != type || (type == rsfformat::kTypeFixedString && entry.FieldSize != width)) {
    return core::fail(fields.NameFile(
        core::errorf("field {} is {} in the file where the reader needs {}", fmt::join(path, "."),
                     describe(entry.FieldType, entry.FieldSize), describe(type, width))));
  }
  return ref;
}

core::Result<rsfformat::FieldRef> RequireKeyedArray(const rsfformat::Reader& fields,
                                                    std::initializer_list<std::string_view> path,
                                                    std::int64_t key_width) {
  CORE_ASSIGN_OR_RETURN(rsfformat::FieldRef ref, RequireField(fields, path, rsfformat::kTypeArray));
  const rsfformat::IndexEntry& entry = *fields.Entry(ref);
  if (fields.IndexVersion() >= 2 &&
      (!entry.Indexed || entry.IndexType != rsfformat::kKeyString || entry.IndexSize != key_width)) {
    return core::fail(fields.NameFile(
        core::errorf("field {} is keyed by type {} of {} bytes in the file where the reader needs keys of {} "
                     "characters",
                     fmt::join(path, "."), entry.IndexType, entry.IndexSize, key_width)));
  }
  return ref;
}

}  // namespace rsf
