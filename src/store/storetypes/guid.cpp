/*
 * Gives GUID its database, JSON and binary encodings on top of the UUID bytes. Scan and
 * UnmarshalJSON both treat empty text as leaving the GUID unchanged, which matches Value and
 * ToJSON writing empty text for an invalid GUID. The binary form is a CBOR map written with
 * nlohmann and read back through a SAX handler that checks the record's shape event by event.
 */
#include "store/storetypes/guid.hpp"

#include <nlohmann/json.hpp>

#include "jsondec/jsondec.hpp"

namespace storetypes {

namespace {

// The UUID's own reading of a database value.
core::Result<uuid::UUID> scanUUID(const util::DbValue& source, const uuid::UUID& current) {
  // NULL returns the current value, so Scan keeps the bytes it had and still marks them valid.
  if (std::holds_alternative<std::nullptr_t>(source)) return current;
  if (const auto* text = std::get_if<std::string>(&source)) return uuid::UUID::Parse(*text);
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
    if (bytes->empty()) return current;
    uuid::UUID id;
    // Only a byte string exactly as long as the UUID is taken raw; any other length is read as
    // UUID text held in those bytes.
    if (bytes->size() == id.bytes.size()) {
      std::copy(bytes->begin(), bytes->end(), id.bytes.begin());
      return id;
    }
    return uuid::UUID::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  // Indexed by the variant's alternative index, so the names must stay in the order of DbValue's
  // alternatives.
  static constexpr std::string_view kKinds[] = {"nil", "int64", "float64", "bool", "string", "[]uint8"};
  return core::fail("Scan: unable to scan type {} into UUID", kKinds[source.index()]);
}

// Reads the flat record {"Guid": text, "Valid": flag} from CBOR events. Members
// it does not know are skipped when they are plain values; anything nested is
// refused before the decoder descends into it, so no input nests deeply.
class EncodedGuidReader {
 public:
  using json = nlohmann::json;

  std::string guid;
  bool valid = false;

  bool finished() const { return state_ == State::kDone; }
  const std::string& error() const { return error_; }

  // Only the first object is accepted; any object after the reader has left kStart is refused
  // before its contents are read.
  bool start_object(std::size_t /*elements*/) {
    if (state_ != State::kStart) return refuse("a nested value");
    state_ = State::kKey;
    return true;
  }
  bool end_object() {
    state_ = State::kDone;
    return true;
  }
  bool key(std::string& name) {
    field_ = name == "Guid" ? Field::kGuid : name == "Valid" ? Field::kValid : Field::kOther;
    state_ = State::kValue;
    return true;
  }
  bool string(std::string& text) {
    if (field_ == Field::kValid) return refuse("Valid is not a boolean");
    if (field_ == Field::kGuid) guid = std::move(text);
    return member();
  }
  bool boolean(bool flag) {
    if (field_ == Field::kGuid) return refuse("Guid is not a text");
    if (field_ == Field::kValid) valid = flag;
    return member();
  }
  bool null() { return plain(); }
  bool number_integer(json::number_integer_t /*value*/) { return plain(); }
  bool number_unsigned(json::number_unsigned_t /*value*/) { return plain(); }
  bool number_float(json::number_float_t /*value*/, const std::string& /*text*/) { return plain(); }
  bool binary(json::binary_t& /*value*/) { return plain(); }
  bool start_array(std::size_t /*elements*/) { return refuse("a nested value"); }
  bool end_array() { return refuse("a nested value"); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const json::exception& err) {
    return refuse(std::string(jsondec::ErrorText(err)));
  }

 private:
  enum class State { kStart, kKey, kValue, kDone };
  enum class Field { kGuid, kValid, kOther };

  // A value of another kind: only for members the record does not know.
  bool plain() {
    if (field_ != Field::kOther) return refuse("a member of the wrong kind");
    return member();
  }
  // Each value must follow a key; a bare top-level value, such as a lone CBOR string, arrives in
  // kStart and is refused here.
  bool member() {
    if (state_ != State::kValue) return refuse("a value outside the record");
    state_ = State::kKey;
    return true;
  }
  bool refuse(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  State state_ = State::kStart;
  Field field_ = Field::kOther;
  std::string error_;
};

}  // namespace

util::DbValue GUID::Value() const { return Valid ? String() : std::string(); }

core::Status GUID::Scan(const util::DbValue& source) {
  // Checked before scanUUID, where parsing empty text would fail.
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
  EncodedGuidReader reader;
  try {
    // sax_parse returns false when the reader refuses; finished() also requires that the map was
    // closed.
    if (!nlohmann::json::sax_parse(data, &reader, nlohmann::json::input_format_t::cbor) || !reader.finished()) {
      return core::fail("gob: {}", reader.error().empty() ? "not an encoded GUID" : reader.error());
    }
  } catch (const nlohmann::json::exception& err) {
    return core::fail("gob: {}", jsondec::ErrorText(err));
  }
  // Nothing is assigned until the record has decoded, so a refused record leaves Valid and the
  // bytes unchanged.
  Valid = reader.valid;
  // An invalid record keeps the old bytes; a valid one with unparseable text zeroes them and
  // reports the error, with Valid left set.
  if (!Valid) return {};
  auto id = uuid::UUID::Parse(reader.guid);
  bytes = id ? id->bytes : uuid::UUID{}.bytes;
  if (!id) return core::fail(id.error());
  return {};
}

}  // namespace storetypes
