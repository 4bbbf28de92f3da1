#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text.hpp"

// Descriptor tables through which the INI reader and the environment layer reach
// the settings of a record: each structure lists its fields in declaration order
// with their names, declared INI names, annotations and how their values read.
// Tables are written once per structure and built once.
namespace gcfgenv {

// The integer notations a setting accepts, as a bit set; 0 means the type's
// default (decimal and hexadecimal for built-in integers, all three for
// enumerations).
using IntModes = std::uint8_t;
inline constexpr IntModes kDecimal = 1;
inline constexpr IntModes kHexadecimal = 2;
inline constexpr IntModes kOctal = 4;

// A type whose values read themselves from text.
template <class T>
concept TextReader = requires(T& value, std::string_view text) {
  { value.UnmarshalText(text) } -> std::same_as<core::Status>;
};

// A list of values (other than a text): every INI line or comma-separated part
// adds one element.
template <class T>
concept ListType = !std::same_as<T, std::string> && requires(T& list, typename T::value_type element) {
  list.push_back(std::move(element));
  list.begin();
  list.end();
};

// How settings of one C++ type read their values and show them; OpsFor<T>()
// gives the one instance per type.
struct ValueOps {
  std::string_view type_name{};
  bool boolean = false;  // a key without a value in the INI file means true
  // One INI value: a list gets an element appended, a text reader reads the text
  // into the field itself, anything else is replaced.
  core::Status (*read_ini)(void* field, std::string_view text, IntModes modes) = nullptr;
  // An environment override: parsed whole, then appended to a list or replacing
  // any other value; on failure the field is unchanged.
  core::Status (*read_env)(void* field, std::string_view text, IntModes modes) = nullptr;
  // The value's text form for listings: texts quoted, lists in brackets.
  std::string (*show)(const void* field) = nullptr;
};

template <class T>
const ValueOps& OpsFor();

// An annotation of a field, as "key" and value; the reader ignores them.
struct Tag {
  std::string_view key{};
  std::string_view value{};
};

struct StructDesc;

// One field of a structure: a setting, or an embedded structure whose fields are
// promoted into the enclosing one.
struct FieldDesc {
  std::string_view name{};  // the field's own name
  std::string_view ini{};   // its declared INI name, then ",option" parts; empty: none
  void* (*access)(void* owner) = nullptr;
  const ValueOps* ops = nullptr;         // null for an embedded structure that reads no text
  const StructDesc* embedded = nullptr;  // the embedded structure's own table
  bool exported = true;                  // false only for a private embedded structure
  std::vector<Tag> tags{};

  // Declares the INI name and options: "CustomHeader", ",int=d".
  FieldDesc Ini(std::string_view declaration) &&;
  FieldDesc With(std::string_view key, std::string_view value) &&;

  // The value of the first tag with that key.
  std::optional<std::string_view> TagValue(std::string_view key) const;

  // The field inside `owner`, which must be of the structure that lists it.
  template <class T>
  T& In(void* owner) const {
    return *static_cast<T*>(access(owner));
  }
  template <class T>
  const T& In(const void* owner) const {
    return *static_cast<const T*>(access(const_cast<void*>(owner)));
  }
};

struct StructDesc {
  std::string_view name{};
  const std::type_info* type = nullptr;
  std::vector<FieldDesc> fields{};
};

// Operations on a section of named subsections, a map from name to structure.
struct SubsectionOps {
  std::vector<std::string> (*names)(const void* map) = nullptr;
  void* (*find)(void* map, std::string_view name) = nullptr;
  // Adds the subsection as a copy of `templ` (a structure of the map's values), or
  // of a zero structure when it is null, and returns it.
  void* (*add)(void* map, std::string_view name, const void* templ) = nullptr;
};

// One section of a record: a structure, or a map of named subsections.
struct SectionDesc {
  std::string_view name{};
  const StructDesc* record = nullptr;  // the section's structure, or the subsections'
  void* (*access)(void* root) = nullptr;
  const SubsectionOps* subsections = nullptr;  // null for a plain section
  std::vector<Tag> tags{};

  bool named() const { return subsections != nullptr; }
  SectionDesc With(std::string_view key, std::string_view value) &&;
  std::optional<std::string_view> TagValue(std::string_view key) const;
};

// A whole record: its sections in declaration order.
struct RecordDesc {
  const std::type_info* type = nullptr;
  std::vector<SectionDesc> sections{};

  // The section of that field name, or null.
  const SectionDesc* Find(std::string_view name) const;

  // The template of a section of named subsections: the plain section named
  // "Default_" followed by its name and holding the same structure, or null.
  const SectionDesc* TemplateOf(const SectionDesc& section) const;
};

namespace detail {

template <class M>
struct MemberTraits;
template <class C, class T>
struct MemberTraits<T C::*> {
  using Owner = C;
  using Type = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Value = T;
};

// Removes every blank; boolean overrides tolerate them.
std::string withoutBlanks(std::string_view text);

// "true", "yes", "on", "1" and "false", "no", "off", "0" in any case; else
// "failed to parse bool `<text in lower case>`".
core::Result<bool> parseBool(std::string_view text);

// An integer by the notations of `modes`, within `bits` bits (signed or not);
// `type_name` names the type in messages.
core::Result<std::int64_t> parseSigned(std::string_view text, IntModes modes, int bits,
                                       std::string_view type_name);
core::Result<std::uint64_t> parseUnsigned(std::string_view text, IntModes modes, int bits,
                                          std::string_view type_name);
core::Result<double> parseFloat(std::string_view text, int bits, std::string_view type_name);

// The parts of a text between commas; an empty text is one empty part.
std::vector<std::string_view> commaParts(std::string_view text);

template <class T>
constexpr std::string_view typeName() {
  if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (std::is_enum_v<T>) {
    return typeName<std::underlying_type_t<T>>();
  } else if constexpr (std::floating_point<T>) {
    return sizeof(T) == 4 ? "float32" : "float64";
  } else if constexpr (std::signed_integral<T>) {
    constexpr std::string_view kNames[] = {"int8", "int16", "", "int32", "", "", "", "int64"};
    return kNames[sizeof(T) - 1];
  } else if constexpr (std::unsigned_integral<T>) {
    constexpr std::string_view kNames[] = {"uint8", "uint16", "", "uint32", "", "", "", "uint64"};
    return kNames[sizeof(T) - 1];
  } else if constexpr (IsOptional<T>::value) {
    return typeName<typename IsOptional<T>::Value>();
  } else {
    return "value";
  }
}

template <class T>
constexpr IntModes defaultIntModes() {
  return std::is_enum_v<T> ? kDecimal | kHexadecimal | kOctal : kDecimal | kHexadecimal;
}

// A value that is not a list, by the reading rules of its type.
template <class T>
core::Result<T> parseScalar(std::string_view text, IntModes modes) {
  if constexpr (TextReader<T>) {
    T value{};
    CORE_TRY(value.UnmarshalText(text));
    return value;
  } else if constexpr (std::same_as<T, std::string>) {
    return std::string(text);
  } else if constexpr (std::same_as<T, bool>) {
    return parseBool(text);
  } else if constexpr (std::is_enum_v<T> || std::integral<T>) {
    using Int =
        typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    const IntModes effective = modes != 0 ? modes : defaultIntModes<T>();
    const std::string_view trimmed = core::trim_space(text);
    if constexpr (std::signed_integral<Int>) {
      CORE_ASSIGN_OR_RETURN(const std::int64_t n,
                            parseSigned(trimmed, effective, sizeof(Int) * 8, typeName<T>()));
      return static_cast<T>(n);
    } else {
      CORE_ASSIGN_OR_RETURN(const std::uint64_t n,
                            parseUnsigned(trimmed, effective, sizeof(Int) * 8, typeName<T>()));
      return static_cast<T>(n);
    }
  } else if constexpr (std::floating_point<T>) {
    CORE_ASSIGN_OR_RETURN(const double n, parseFloat(text, sizeof(T) * 8, typeName<T>()));
    return static_cast<T>(n);
  } else if constexpr (IsOptional<T>::value) {
    CORE_ASSIGN_OR_RETURN(auto value, parseScalar<typename IsOptional<T>::Value>(text, modes));
    return T(std::move(value));
  } else {
    static_assert(sizeof(T) == 0, "no reading rule for this setting type");
  }
}

template <class T>
core::Status readIni(void* field, std::string_view text, IntModes modes) {
  T& target = *static_cast<T*>(field);
  if constexpr (TextReader<T>) {
    return target.UnmarshalText(text);
  } else if constexpr (ListType<T>) {
    CORE_ASSIGN_OR_RETURN(auto element, parseScalar<typename T::value_type>(text, modes));
    target.push_back(std::move(element));
    return {};
  } else {
    CORE_ASSIGN_OR_RETURN(target, parseScalar<T>(text, modes));
    return {};
  }
}

template <class T>
core::Status readEnv(void* field, std::string_view text, IntModes modes) {
  T& target = *static_cast<T*>(field);
  if constexpr (ListType<T>) {
    const std::vector<std::string_view> parts = commaParts(text);
    if constexpr (TextReader<T>) {
      for (const std::string_view part : parts) {
        T fresh{};
        CORE_TRY(fresh.UnmarshalText(part));
      }
    }
    std::vector<typename T::value_type> elements;
    for (const std::string_view part : parts) {
      CORE_ASSIGN_OR_RETURN(auto element, parseScalar<typename T::value_type>(part, modes));
      elements.push_back(std::move(element));
    }
    for (auto& element : elements) {
      target.push_back(std::move(element));
    }
    return {};
  } else if constexpr (std::same_as<T, bool> || std::same_as<T, std::optional<bool>>) {
    CORE_ASSIGN_OR_RETURN(target, parseScalar<T>(withoutBlanks(text), modes));
    return {};
  } else {
    CORE_ASSIGN_OR_RETURN(target, parseScalar<T>(text, modes));
    return {};
  }
}

template <class T>
std::string showValue(const T& value) {
  if constexpr (requires { value.String(); }) {
    return core::quote(std::string_view(value.String()));
  } else if constexpr (std::same_as<T, std::string>) {
    return core::quote(value);
  } else if constexpr (std::same_as<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    return fmt::format("{}", static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::integral<T> || std::floating_point<T>) {
    return fmt::format("{}", value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? showValue(*value) : "unset";
  } else if constexpr (ListType<T>) {
    std::string text = "[";
    for (const auto& element : value) {
      text += text.size() > 1 ? ", " : "";
      text += showValue(element);
    }
    return text + "]";
  } else {
    static_assert(sizeof(T) == 0, "no text form for this setting type");
  }
}

}  // namespace detail

template <class T>
const ValueOps& OpsFor() {
  static constexpr ValueOps kOps{
      .type_name = detail::typeName<T>(),
      .boolean = std::same_as<T, bool> || std::same_as<T, std::optional<bool>>,
      .read_ini = &detail::readIni<T>,
      .read_env = &detail::readEnv<T>,
      .show = [](const void* field) { return detail::showValue(*static_cast<const T*>(field)); },
  };
  return kOps;
}

// The setting at `Member`, a pointer to a data member: Field<&ServerConfig::DataDir>("DataDir").
template <auto Member>
FieldDesc Field(std::string_view name) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  return FieldDesc{
      .name = name,
      .access = [](void* owner) -> void* { return &(static_cast<typename Traits::Owner*>(owner)->*Member); },
      .ops = &OpsFor<typename Traits::Type>(),
  };
}

// An embedded structure: `Owner` derives from `Base`, whose table is `base`.
template <class Owner, class Base>
  requires std::derived_from<Owner, Base>
FieldDesc Embedded(std::string_view name, const StructDesc& base, bool exported = true) {
  const ValueOps* ops = nullptr;
  if constexpr (TextReader<Base>) {
    ops = &OpsFor<Base>();
  }
  return FieldDesc{
      .name = name,
      .access = [](void* owner) -> void* { return static_cast<Base*>(static_cast<Owner*>(owner)); },
      .ops = ops,
      .embedded = &base,
      .exported = exported,
  };
}

template <class T>
StructDesc Struct(std::string_view name, std::vector<FieldDesc> fields) {
  return StructDesc{.name = name, .type = &typeid(T), .fields = std::move(fields)};
}

// A plain section: the structure at `Member` of the record.
template <auto Member>
SectionDesc Section(std::string_view name, const StructDesc& desc) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  return SectionDesc{
      .name = name,
      .record = &desc,
      .access = [](void* root) -> void* { return &(static_cast<typename Traits::Owner*>(root)->*Member); },
  };
}

// A section of named subsections: the std::map<std::string, T> at `Member`.
template <auto Member>
SectionDesc Subsections(std::string_view name, const StructDesc& desc) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  using Map = typename Traits::Type;
  using Value = typename Map::mapped_type;
  static constexpr SubsectionOps kOps{
      .names =
          [](const void* map) {
            std::vector<std::string> names;
            for (const auto& [name, value] : *static_cast<const Map*>(map)) {
              names.push_back(name);
            }
            return names;
          },
      .find = [](void* map, std::string_view name) -> void* {
        auto& entries = *static_cast<Map*>(map);
        const auto it = entries.find(std::string(name));
        return it == entries.end() ? nullptr : &it->second;
      },
      .add = [](void* map, std::string_view name, const void* templ) -> void* {
        Value value = templ != nullptr ? *static_cast<const Value*>(templ) : Value{};
        return &(static_cast<Map*>(map)->insert_or_assign(std::string(name), std::move(value)).first->second);
      },
  };
  SectionDesc section = Section<Member>(name, desc);
  section.subsections = &kOps;
  return section;
}

template <class T>
RecordDesc Record(std::vector<SectionDesc> sections) {
  return RecordDesc{.type = &typeid(T), .sections = std::move(sections)};
}

}  // namespace gcfgenv
