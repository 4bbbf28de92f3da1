#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

// Reading JSON documents into records: a field reads the member with its exact
// name, else the first member (in byte order of the names) whose name matches
// it ignoring ASCII case; members without a field are ignored, and an absent or
// null member leaves its field as it was.
namespace jsondec {

using Json = nlohmann::json;

// Documents that nest values deeper than this (the top-level value is at depth
// 0) are refused when parsed, so that code walking a parsed value recursively
// never runs out of stack.
inline constexpr int kMaxDepth = 512;

// The document of `text`, or an error telling what is wrong and where.
core::Result<Json> Parse(std::string_view text);

// Whether a member of an object is kept: `path` names the members the object
// stands in from the top (an array's element adds an empty name), `key` is the
// member's own name.
using MemberFilter = std::function<bool(std::span<const std::string> path, std::string_view key)>;

// The document of `text` without the members `keep` refuses: a refused
// member's value is still checked for syntax and depth but never built, so
// that a reader who needs a small part of a large document does not pay for
// the rest.
core::Result<Json> Parse(std::string_view text, const MemberFilter& keep);

// The message of a parse or access error of nlohmann's, without its
// "[json.exception.<kind>.<id>] " prefix.
std::string_view ErrorText(const Json::exception& err);

// Whether a member named `key` is read by the field `name`: equal ignoring ASCII case.
bool KeyMatches(std::string_view key, std::string_view name);

// The member that the field `name` reads, or null when there is none or
// `object` is no object.
const Json* Find(const Json& object, std::string_view name);

// A field of a JSON type: a member of another type fails with
// "json: cannot unmarshal <type> into field <name> of type <field type>".
core::Status Get(const Json& object, std::string_view name, std::string& out);
core::Status Get(const Json& object, std::string_view name, std::int64_t& out);
core::Status Get(const Json& object, std::string_view name, std::uint64_t& out);
core::Status Get(const Json& object, std::string_view name, bool& out);
core::Status Get(const Json& object, std::string_view name, std::vector<std::string>& out);

// An object (or null) for a record of type `kind`; anything else fails with
// "json: cannot unmarshal <type> into a value of type <kind>".
core::Status ExpectObject(const Json& value, std::string_view kind);

// A list field whose elements are read by `read(const Json&, T&) -> core::Status`;
// the first element that fails fails the field and leaves `out` as it was.
template <class T, class Read>
core::Status GetList(const Json& object, std::string_view name, std::vector<T>& out, Read read) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_array()) {
    return core::fail("json: cannot unmarshal {} into field {} of type list", value->type_name(), name);
  }
  std::vector<T> list(value->size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto status = read((*value)[i], list[i]); !status) return status;
  }
  out = std::move(list);
  return {};
}

}  // namespace jsondec
