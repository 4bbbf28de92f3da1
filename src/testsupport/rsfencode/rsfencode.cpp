/*
 * Encodes records in the rsf layout for tests: a header of field entries describing the schema,
 * then each record's values in schema order. The header and each record carry a four-byte length
 * that counts itself, integers go little-endian, and fields a record lacks are written as zero or
 * empty. Insert and Remove edit copies of a schema at a path of list-field names.
 */
#include "testsupport/rsfencode/rsfencode.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace rsfencode {
namespace {

// Little-endian: 0x01020304 becomes 04 03 02 01.
void putU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

void putText(std::string& out, const std::string& text) {
  putU32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

// Go's PutVarint in a zero-padded slot of ten bytes.
void putInt(std::string& out, std::int64_t value) {
  // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3; 300 becomes 600, written as D8 04 followed by eight
  // zero bytes.
  std::uint64_t zigzag = (static_cast<std::uint64_t>(value) << 1) ^ (value < 0 ? ~0ULL : 0ULL);
  std::string slot;
  do {
    const auto low = static_cast<std::uint8_t>(zigzag & 0x7F);
    zigzag >>= 7;
    slot.push_back(static_cast<char>(zigzag != 0 ? low | 0x80 : low));
  } while (zigzag != 0);
  // A 64-bit varint takes at most ten bytes, so the padding never cuts one short.
  slot.resize(10, '\0');
  out += slot;
}

void putFloat(std::string& out, double value) {
  char bytes[8];
  // The double's bytes in host order.
  std::memcpy(bytes, &value, 8);
  out.append(bytes, 8);
}

std::uint32_t typeCode(Type type) {
  switch (type) {
    case Type::kString: return 1;
    case Type::kBool: return 3;
    case Type::kFloat: return 6;
    case Type::kInt: return 7;
    case Type::kStrings:
    case Type::kRecords: return 4;
  }
  // Reached only for a value outside the listed enumerators.
  return 0;
}

void putEntries(std::string& out, const Schema& schema) {
  for (const FieldSpec& field : schema) {
    putText(out, field.name);
    putU32(out, typeCode(field.type));
    // A list field's entry goes on with its element entries, nested to any depth.
    if (field.type == Type::kStrings || field.type == Type::kRecords) {
      out.push_back('\0');                                    // no key block
      putU32(out, field.type == Type::kStrings ? 24U : 25U);  // element kind: string or record
      putU32(out, static_cast<std::uint32_t>(field.element.size()));
      putEntries(out, field.element);
    }
  }
}

template <class T>
T valueOr(const std::map<std::string, T>& values, const std::string& name) {
  const auto found = values.find(name);
  // A missing name yields a value-initialised T: empty, false or zero.
  return found == values.end() ? T{} : found->second;
}

void putFields(std::string& out, const Schema& schema, const Record& record);

void putArray(std::string& out, std::size_t count, const auto& put_elements) {
  const std::size_t start = out.size();
  // The eight header bytes are reserved, then filled once the size is known: a byte length counted
  // from the header's start, then the element count; for the list {"ab"} that is 14 and 1.
  out.append(8, '\0');
  put_elements();
  std::string header;
  putU32(header, static_cast<std::uint32_t>(out.size() - start));
  putU32(header, static_cast<std::uint32_t>(count));
  out.replace(start, 8, header);
}

// Values carry no names, so keys that a record has and the schema lacks are ignored.
void putFields(std::string& out, const Schema& schema, const Record& record) {
  for (const FieldSpec& field : schema) {
    switch (field.type) {
      case Type::kString: putText(out, valueOr(record.strings, field.name)); break;
      case Type::kBool: out.push_back(valueOr(record.bools, field.name) ? 1 : 0); break;
      case Type::kInt: putInt(out, valueOr(record.ints, field.name)); break;
      case Type::kFloat: putFloat(out, valueOr(record.floats, field.name)); break;
      case Type::kStrings: {
        const auto list = valueOr(record.lists, field.name);
        putArray(out, list.size(), [&] {
          for (const std::string& text : list) putText(out, text);
        });
        break;
      }
      case Type::kRecords: {
        const auto elements = valueOr(record.records, field.name);
        putArray(out, elements.size(), [&] {
          for (const Record& element : elements) putFields(out, field.element, element);
        });
        break;
      }
    }
  }
}

Schema& listAt(Schema& schema, const std::vector<std::string>& path) {
  // An empty path gives the top-level list.
  Schema* list = &schema;
  for (const std::string& name : path) {
    const auto found = std::ranges::find(*list, name, &FieldSpec::name);
    if (found == list->end()) throw std::invalid_argument("no field " + name + " in the schema");
    list = &found->element;
  }
  return *list;
}

}  // namespace

std::string Encode(const Schema& schema, const std::vector<Record>& records) {
  std::string entries;
  putEntries(entries, schema);
  std::string out("\x00\x08\x32", 3);
  putU32(out, static_cast<std::uint32_t>(entries.size() + 4));
  out += entries;
  for (const Record& record : records) {
    std::string fields;
    putFields(fields, schema, record);
    putU32(out, static_cast<std::uint32_t>(fields.size() + 4));
    out += fields;
  }
  return out;
}

Schema Insert(Schema schema, const std::vector<std::string>& path, const std::string& before,
              FieldSpec field) {
  Schema& list = listAt(schema, path);
  // If `before` is absent the field goes at the end.
  list.insert(std::ranges::find(list, before, &FieldSpec::name), std::move(field));
  return schema;
}

Schema Remove(Schema schema, const std::vector<std::string>& path, const std::string& name) {
  Schema& list = listAt(schema, path);
  // Removes every field of that name, and none if it is absent.
  std::erase_if(list, [&](const FieldSpec& field) { return field.name == name; });
  return schema;
}

}  // namespace rsfencode
