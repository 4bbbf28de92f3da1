#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Snapshot files (format version 2) built by hand for tests: an encoder written
// apart from the program's writer, so that tests of a reader do not take the
// program's own view of the format for granted. The index comes from a schema
// that the test spells out; a schema may leave fields out, add fields no reader
// knows, or put them anywhere.
namespace rsfencode {

enum class Type { kString, kBool, kInt, kFloat, kStrings, kRecords };

struct FieldSpec {
  std::string name;
  Type type = Type::kString;
  std::vector<FieldSpec> element{};  // the fields of an array's records
};

using Schema = std::vector<FieldSpec>;

// A record's values by field name; a field of the schema without a value is
// written as its zero (empty text, false, 0, empty array).
struct Record {
  std::map<std::string, std::string> strings{};
  std::map<std::string, bool> bools{};
  std::map<std::string, std::int64_t> ints{};
  std::map<std::string, double> floats{};
  std::map<std::string, std::vector<std::string>> lists{};
  std::map<std::string, std::vector<Record>> records{};
};

// The file: magic, index, then the records. No records gives the header alone.
std::string Encode(const Schema& schema, const std::vector<Record>& records);

// The schema with `field` inserted before the field named `before` of the list
// at `path` (the top level when empty; an empty `before` appends).
Schema Insert(Schema schema, const std::vector<std::string>& path, const std::string& before,
              FieldSpec field);

// The schema without the field named `name` of the list at `path`.
Schema Remove(Schema schema, const std::vector<std::string>& path, const std::string& name);

}  // namespace rsfencode
