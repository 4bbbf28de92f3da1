#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"

// Pieces of R's binary serialization (RDS) format: the type flags of a value
// and the interfaces through which values write themselves.
namespace rds {

// The kind of a field's value, as an encoder sees it.
enum class Kind {
  kBool,
  kInt,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kUintptr,
  kFloat32,
  kFloat64,
  kComplex64,
  kComplex128,
  kArray,
  kChan,
  kFunc,
  kInterface,
  kMap,
  kPointer,
  kSlice,
  kString,
  kStruct,
};

// The flags word of a value of that kind: its R type code (10 logical, 13
// integer, 14 double, 16 character, 19 list for records) with the is-object
// (256), has-attributes (512, always for records) and has-tag (1024) bits.
// Kinds without an R type fail with "Unable to create flags for kind <name>".
core::Result<std::uint32_t> CreateFlagsAttributes(Kind kind, bool object, bool attributes, bool tag);

// Where a value writes its serialized form. This program has no encoder of its
// own; values only write through whatever encoder they are given.
class RDSEncoder {
 public:
  virtual ~RDSEncoder() = default;
  virtual core::Status Encode(const std::any& value) = 0;
  virtual core::Result<std::size_t> Write(std::span<const std::uint8_t> bytes) = 0;
  virtual core::Status WriteAttribute(std::string_view name, const std::any& value, bool last) = 0;
  virtual void WriteFlags(std::uint32_t flags) = 0;
  virtual core::Result<std::size_t> WriteString(std::string_view text) = 0;
};

// A value that writes its own serialized form; an encoder recognises it by these
// operations.
template <class T>
concept Marshaler = requires(const T& value, RDSEncoder& encoder, std::uint32_t flags) {
  { value.MarshalRDSAttrs(encoder) } -> std::same_as<core::Status>;
  { value.MarshalRDSFlags(encoder, flags) } -> std::same_as<core::Status>;
  { value.MarshalRDSHeader(encoder) } -> std::same_as<core::Status>;
  { value.MarshalRDSValue(encoder) } -> std::same_as<core::Status>;
};

// Writes a signed 32-bit number big-endian, as the format stores every number.
core::Status WriteInt32(RDSEncoder& encoder, std::int32_t value);

}  // namespace rds
