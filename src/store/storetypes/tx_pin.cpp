/*
 * Derives the text forms of a transaction pin and moves the pin to and from two record encodings.
 * The text methods branch on the source type, and most of them first ask Locked(), so changing
 * Locked() shifts EncodeV1, EffectiveGuid and Guid together. Both encodings share one encode and
 * one decode helper that take their member names from kJSONNames or kGobNames, written as JSON
 * text for one form and CBOR for the other. A decoded pin replaces the target only after every
 * member has been read.
 */
#include "store/storetypes/tx_pin.hpp"

#include <vector>

#include <fmt/format.h>

#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "util/join.hpp"

namespace storetypes {

namespace {

using store::source::SourceType;

// The member names of the sixteen encoded values in one of the two forms.
struct Names {
  const char* source;
  const char* tx;
  const char* biocVersion;
  const char* sourceId;
  const char* sourceName;
  const char* txId;
  const char* sourceGuid;
  const char* sourceType;
  const char* timestamp;
  const char* locked;
  const char* sha;
  const char* baseSha;
  const char* legacyMacro;
  const char* legacyBiocSource;
  const char* legacyBiocSourceGuid;
  const char* useArchivedSnapshot;
};

constexpr Names kJSONNames = {"source",
                              "tx",
                              "bioc_version",
                              "source_id",
                              "source_name",
                              "tx_id",
                              "source_guid",
                              "source_type",
                              "timestamp",
                              "locked",
                              "sha",
                              "base_sha",
                              "legacy_macro",
                              "legacy_bioc_source",
                              "legacy_bioc_source_guid",
                              "use_archived_snapshot"};
// Member names of the binary form; here the transaction and its id are "Macro" and "MacroId".
constexpr Names kGobNames = {"Source",
                             "Macro",
                             "BiocVersion",
                             "SourceId",
                             "SourceName",
                             "MacroId",
                             "SourceGuid",
                             "SourceType",
                             "Timestamp",
                             "Locked",
                             "Sha",
                             "BaseSha",
                             "LegacyMacro",
                             "LegacyBiocSource",
                             "LegacyBiocSourceGuid",
                             "UseArchivedSnapshot"};

enum class Form { kJSON, kGob };

std::string decimal(std::uint64_t value) {
  return std::to_string(value);
}

// The pin as one record; the JSON form leaves out the empty optional members.
jsonenc::Value encode(const SourceTxPin& pin, Form form) {
  const Names& names = form == Form::kJSON ? kJSONNames : kGobNames;
  // The binary form writes every member, so `all` turns off each omission test below.
  const bool all = form == Form::kGob;
  jsonenc::Value out = jsonenc::Value::object();
  out[names.source] = pin.Source;
  out[names.tx] = pin.Macro;
  if (all || !pin.BiocVer.empty()) out[names.biocVersion] = pin.BiocVer;
  out[names.sourceId] = pin.sourceId;
  out[names.sourceName] = pin.sourceName;
  out[names.txId] = pin.macroId;
  out[names.sourceGuid] = pin.sourceGuid;
  out[names.sourceType] = pin.sourceType.value();
  if (pin.timestamp) {
    out[names.timestamp] = timetext::FormatRFC3339Nano(*pin.timestamp);
  } else if (all) {
    out[names.timestamp] = nullptr;
  }
  out[names.locked] = pin.locked;
  if (all || !pin.sha.empty()) out[names.sha] = pin.sha;
  if (all || !pin.baseSha.empty()) out[names.baseSha] = pin.baseSha;
  out[names.legacyMacro] = pin.LegacyMacro;
  out[names.legacyBiocSource] = pin.LegacyBiocSource;
  // The legacy GUID is its own JSON value in JSON and its GobEncode bytes as a CBOR byte string in
  // the binary form.
  if (form == Form::kJSON) {
    out[names.legacyBiocSourceGuid] = pin.LegacyBiocSourceGuid.ToJSON();
  } else {
    const std::string guid = pin.LegacyBiocSourceGuid.GobEncode();
    out[names.legacyBiocSourceGuid] =
        jsonenc::Value::binary(std::vector<std::uint8_t>(guid.begin(), guid.end()));
  }
  if (all || !pin.UseArchivedSnapshot.empty()) out[names.useArchivedSnapshot] = pin.UseArchivedSnapshot;
  return out;
}

// Reads the record into a fresh pin: absent members give zero values.
core::Result<SourceTxPin> decode(const jsondec::Json& record, Form form) {
  const Names& names = form == Form::kJSON ? kJSONNames : kGobNames;
  CORE_TRY(jsondec::ExpectObject(record, "SourceTxPin"));
  SourceTxPin pin;
  std::int64_t type = 0;
  // The braced list calls every Get before any status is checked, so later members are still read
  // after an earlier one fails; the loop then returns the first failure in list order and the
  // partly filled pin is dropped.
  for (auto status :
       {jsondec::Get(record, names.source, pin.Source), jsondec::Get(record, names.tx, pin.Macro),
        jsondec::Get(record, names.biocVersion, pin.BiocVer),
        jsondec::Get(record, names.sourceId, pin.sourceId),
        jsondec::Get(record, names.sourceName, pin.sourceName), jsondec::Get(record, names.txId, pin.macroId),
        jsondec::Get(record, names.sourceGuid, pin.sourceGuid), jsondec::Get(record, names.sourceType, type),
        jsondec::Get(record, names.locked, pin.locked), jsondec::Get(record, names.sha, pin.sha),
        jsondec::Get(record, names.baseSha, pin.baseSha),
        jsondec::Get(record, names.legacyMacro, pin.LegacyMacro),
        jsondec::Get(record, names.legacyBiocSource, pin.LegacyBiocSource),
        jsondec::Get(record, names.useArchivedSnapshot, pin.UseArchivedSnapshot)}) {
    CORE_TRY(status);
  }
  // Guards the narrowing cast: a type outside the int16 range, such as 40000, fails instead of
  // wrapping.
  if (type < INT16_MIN || type > INT16_MAX) {
    return core::fail("json: source type {} out of range", type);
  }
  pin.sourceType = SourceType(static_cast<std::int16_t>(type));
  // biocVersion has no member of its own; it is always set from the decoded "bioc_version", so a
  // decoded pin has both equal.
  pin.biocVersion = pin.BiocVer;
  std::string timestamp;
  CORE_TRY(jsondec::Get(record, names.timestamp, timestamp));
  // An empty timestamp text leaves the optional empty rather than failing to parse.
  if (!timestamp.empty()) {
    CORE_ASSIGN_OR_RETURN(pin.timestamp, timetext::Parse(timetext::Layout::kRFC3339, timestamp));
  }
  if (const jsondec::Json* guid = jsondec::Find(record, names.legacyBiocSourceGuid); guid != nullptr) {
    if (form == Form::kJSON) {
      // dump turns the member back into JSON text, which is what the GUID's UnmarshalJSON reads.
      CORE_TRY(pin.LegacyBiocSourceGuid.UnmarshalJSON(guid->dump()));
    } else {
      if (!guid->is_binary()) return core::fail("gob: {} is not a binary GUID", names.legacyBiocSourceGuid);
      const auto& bytes = guid->get_binary();
      CORE_TRY(pin.LegacyBiocSourceGuid.GobDecode(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
  }
  return pin;
}

// Takes what the encodings carry; ResolveOnly stays.
void assignEncoded(SourceTxPin& pin, SourceTxPin decoded) {
  // ResolveOnly is in neither encoding, so the target's own value is carried into the decoded pin
  // before the move replaces everything else.
  decoded.ResolveOnly = pin.ResolveOnly;
  pin = std::move(decoded);
}

}  // namespace

std::string SourceTxPin::SourceWithBiocVersion() const {
  if (Source == "bioconductor") {
    return util::NotEmptyJoin({Source, BiocVer}, "@");
  }
  return Source;
}

bool SourceTxPin::Locked() const {
  // For types where RSF() holds, only a legacy transaction or a legacy Bioconductor source locks
  // the pin; of the other types, 4, 5 and 13 follow the stored locked flag and every remaining
  // type is always locked.
  if (sourceType.RSF()) {
    return !LegacyMacro.empty() || LegacyBiocSource != 0;
  }
  switch (sourceType.value()) {
    case 4:
    case 5:
    case 13: return locked;
    default: return true;
  }
}

std::string SourceTxPin::EncodeV1(std::string_view default_macro) const {
  // A locked pin is "<source id>:<transaction id>", with a non-zero LegacyBiocSource in the source
  // id's place: LegacyBiocSource 12 and macroId 40 give "12:40".
  if (Locked()) {
    return fmt::format("{}:{}", LegacyBiocSource != 0 ? LegacyBiocSource : sourceId, macroId);
  }
  const std::string source = SourceWithBiocVersion();
  switch (sourceType.value()) {
    case 1:
    case 4:
    case 7:
    case 9:
    // The bare source stands for the default transaction; any other gives "source:Macro", such as
    // "cran:latest" when the default is something else.
    case 13: return Macro == default_macro ? source : util::NotEmptyJoin({source, Macro}, ":");
    // Without a transaction id this type has no version-1 text at all.
    case 15: return macroId != 0 ? fmt::format("{}:{}", sourceId, macroId) : std::string();
    case 5: return Source;
    default: return {};
  }
}

std::string SourceTxPin::MacroString() const {
  switch (sourceType.value()) {
    case 1:
    case 4:
    case 7:
    case 9:
      if (Macro == "latest") return sha;
      // With a digest the parts are Macro, then the version if there is one, then sha, joined by
      // "_": "2024-01-15_3.18_abc".
      if (!sha.empty()) return fmt::format("{}{}_{}", Macro, BiocVer.empty() ? "" : "_" + BiocVer, sha);
      return util::NotEmptyJoin({Macro, BiocVer}, "_");
    default: break;
  }
  const bool curated_bioc = sourceType == SourceType::kCuratedBioconductor;
  // Other types name the transaction by the archived snapshot when one is set, else by the decimal
  // id; curated Bioconductor adds "_<version>", so id 40 with version 3.18 gives "40_3.18" and id
  // 0 without a version gives "0".
  const std::string transaction = UseArchivedSnapshot.empty() ? decimal(macroId) : UseArchivedSnapshot;
  return curated_bioc ? util::NotEmptyJoin({transaction, BiocVer}, "_") : transaction;
}

std::string SourceTxPin::EffectiveGuid() const {
  if (Locked()) {
    // A locked pin prefers a valid legacy GUID over the source GUID; an unlocked pin uses the
    // source GUID only for curated Bioconductor with a transaction id, else the source name.
    return LegacyBiocSourceGuid.Valid ? LegacyBiocSourceGuid.String() : sourceGuid;
  }
  return sourceType == SourceType::kCuratedBioconductor && macroId != 0 ? sourceGuid : Source;
}

std::string SourceTxPin::Guid() const {
  if (Locked() || (sourceType == SourceType::kCuratedBioconductor && macroId != 0)) {
    return sourceGuid;
  }
  return Source;
}

core::Result<std::string> SourceTxPin::MarshalJSON() const {
  return jsonenc::encode(encode(*this, Form::kJSON));
}

core::Status SourceTxPin::UnmarshalJSON(std::string_view json) {
  CORE_ASSIGN_OR_RETURN(const jsondec::Json record, jsondec::Parse(json));
  CORE_ASSIGN_OR_RETURN(SourceTxPin decoded, decode(record, Form::kJSON));
  assignEncoded(*this, std::move(decoded));
  return {};
}

core::Result<std::string> SourceTxPin::GobEncode() const {
  std::string out;
  jsonenc::Value::to_cbor(encode(*this, Form::kGob), out);
  return out;
}

core::Status SourceTxPin::GobDecode(std::string_view bytes) {
  jsondec::Json record;
  try {
    // from_cbor reports bad bytes by throwing; the catch turns that into a failed status, returned
    // before the pin is touched.
    record = jsondec::Json::from_cbor(bytes);
  } catch (const jsondec::Json::exception& err) {
    return core::fail("gob: {}", jsondec::ErrorText(err));
  }
  CORE_ASSIGN_OR_RETURN(SourceTxPin decoded, decode(record, Form::kGob));
  assignEncoded(*this, std::move(decoded));
  return {};
}

}  // namespace storetypes
