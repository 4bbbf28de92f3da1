#include "store/storetypes/guid.hpp"

#include <nlohmann/json.hpp>

#include "jsondec/jsondec.hpp"

namespace storetypes {

namespace {

// The UUID's own reading of a database value.
core::Result<uuid::UUID> scanUUID(const util::DbValue& source, const uuid::UUID& current) {
  if (std::holds_alternative<std::nullptr_t>(source)) return current;
  if (const auto* text = std::get_if<std::string>(&source)) return uuid::UUID::Parse(*text);
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
    if (bytes->empty()) return current;
    uuid::UUID id;
    if (bytes->size() == id.bytes.size()) {
      std::copy(bytes->begin(), bytes->end(), id.bytes.begin());
      return id;
    }
    return uuid::UUID::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  static constexpr std::string_view kKinds[] = {"nil", "int64", "float64", "bool", "string", "[]uint8"};
  return core::fail("Scan: unable to scan type {} into UUID", kKinds[source.index()]);
}

}  // namespace

util::DbValue GUID::Value() const { return Valid ? String() : std::string(); }

core::Status GUID::Scan(const util::DbValue& source) {
  if (const auto* text = std::get_if<std::string>(&source); text != nullptr && text->empty()) return {};
  CORE_ASSIGN_OR_RETURN(const uuid::UUID id, scanUUID(source, *this));
  bytes = id.bytes;
  Valid = true;
  return {};
}

jsonenc::Value GUID::ToJSON() const { return Valid ? String() : std::string(); }

std::string GUID::MarshalJSON() const { return jsonenc::encode(ToJSON()); }

core::Status GUID::UnmarshalJSON(std::string_view json) {
  CORE_ASSIGN_OR_RETURN(const jsondec::Json value, jsondec::Parse(json));
  if (value.is_null()) return {};
  if (!value.is_string()) return core::fail("json: cannot unmarshal {} into a GUID", value.type_name());
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty()) return {};
  CORE_ASSIGN_OR_RETURN(const uuid::UUID id, uuid::UUID::Parse(text));
  bytes = id.bytes;
  Valid = true;
  return {};
}

std::string GUID::GobEncode() const {
  nlohmann::ordered_json record = {{"Guid", String()}, {"Valid", Valid}};
  std::string out;
  nlohmann::ordered_json::to_cbor(record, out);
  return out;
}

core::Status GUID::GobDecode(std::string_view data) {
  std::string guid;
  bool valid = false;
  try {
    const auto record = nlohmann::json::from_cbor(data);
    if (!record.is_object()) return core::fail("gob: cannot decode {} into a GUID", record.type_name());
    if (auto status = jsondec::Get(record, "Guid", guid); !status) return status;
    if (auto status = jsondec::Get(record, "Valid", valid); !status) return status;
  } catch (const nlohmann::json::exception& err) {
    return core::fail("gob: {}", jsondec::ErrorText(err));
  }
  Valid = valid;
  if (!Valid) return {};
  auto id = uuid::UUID::Parse(guid);
  bytes = id ? id->bytes : uuid::UUID{}.bytes;
  if (!id) return core::fail(id.error());
  return {};
}

}  // namespace storetypes
