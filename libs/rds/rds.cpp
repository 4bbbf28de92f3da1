#include "rds/rds.hpp"

#include <array>
#include <optional>

namespace rds {

namespace {

constexpr std::uint32_t kIsObject = 1u << 8;
constexpr std::uint32_t kHasAttributes = 1u << 9;
constexpr std::uint32_t kHasTag = 1u << 10;

std::optional<std::uint32_t> typeCode(Kind kind) {
  switch (kind) {
    case Kind::kBool: return 10;
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64: return 13;
    case Kind::kFloat32:
    case Kind::kFloat64: return 14;
    case Kind::kString: return 16;
    case Kind::kStruct: return 19;
    default: return std::nullopt;
  }
}

std::string_view kindName(Kind kind) {
  static constexpr std::array<std::string_view, 25> kNames = {
      "bool",   "int",       "int8",    "int16",   "int32",   "int64",     "uint",       "uint8", "uint16",
      "uint32", "uint64",    "uintptr", "float32", "float64", "complex64", "complex128", "array", "chan",
      "func",   "interface", "map",     "ptr",     "slice",   "string",    "struct",
  };
  return kNames[static_cast<size_t>(kind)];
}

}  // namespace

core::Result<std::uint32_t> CreateFlagsAttributes(Kind kind, bool object, bool attributes, bool tag) {
  const std::optional<std::uint32_t> code = typeCode(kind);
  if (!code) {
    return core::fail("Unable to create flags for kind {}", kindName(kind));
  }
  std::uint32_t flags = *code;
  if (object) {
    flags |= kIsObject;
  }
  if (attributes || kind == Kind::kStruct) {
    flags |= kHasAttributes;
  }
  if (tag) {
    flags |= kHasTag;
  }
  return flags;
}

core::Status WriteInt32(RDSEncoder& encoder, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
      static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
  if (auto written = encoder.Write(bytes); !written) {
    return std::unexpected(written.error());
  }
  return {};
}

}  // namespace rds
