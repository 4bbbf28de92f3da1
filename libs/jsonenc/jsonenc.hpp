#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The one JSON writer for every file this program writes. Values are built as
// ordered_json: a record adds its fields in declaration order; a map is added with
// object_from_map(), which sorts its keys. The text form is the compact one the
// files' consumers expect: "<", ">", "&", U+2028 and U+2029 escaped as \u003c
// and so on, invalid UTF-8 replaced by U+FFFD, floats in shortest form without a
// trailing ".0" (exponent form below 1e-6 and from 1e21), no trailing newline.
namespace jsonenc {

using Value = nlohmann::ordered_json;

// The compact form, or with `indent` non-empty one member per line, nested levels
// indented by repeating it.
std::string encode(const Value& value, std::string_view indent = {});

// A JSON object of a map's entries with keys in byte order, whatever the map's own order.
template <class Map, class ToValue>
Value object_from_map(const Map& map, ToValue to_value) {
  std::vector<std::pair<std::string_view, const typename Map::mapped_type*>> entries;
  entries.reserve(map.size());
  for (const auto& [key, mapped] : map) {
    entries.emplace_back(key, &mapped);
  }
  std::ranges::sort(entries, {}, &decltype(entries)::value_type::first);
  Value object = Value::object();
  for (const auto& [key, mapped] : entries) {
    object[std::string(key)] = to_value(*mapped);
  }
  return object;
}

// The text form of a float as the writer renders it.
std::string format_float(double value);

}  // namespace jsonenc
