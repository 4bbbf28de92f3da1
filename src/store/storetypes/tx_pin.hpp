#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/source/source_type.hpp"
#include "store/storetypes/guid.hpp"
#include "timetext/timetext.hpp"

// The state of one source that a request to the repository server names: what
// the request said, and the source's identity once the server has checked it.
namespace storetypes {

// A source's validated identity. Set by decoding a pin, apart from the
// four setters.
struct ValidatedSTP {
  std::uint64_t sourceId = 0;
  std::string sourceName;
  std::uint64_t macroId = 0;  // the pinned transaction
  std::string biocVersion;
  std::string sourceGuid;
  store::source::SourceType sourceType;
  std::optional<timetext::ZonedTime> timestamp;  // of the pinned transaction
  bool locked = false;                           // forced to a fixed transaction
  std::string sha;                               // digest of the pinned state
  std::string baseSha;                           // digest of the base state

  std::uint64_t SourceId() const { return sourceId; }
  const std::string& SourceName() const { return sourceName; }
  std::uint64_t MacroId() const { return macroId; }
  const std::string& SourceGuid() const { return sourceGuid; }
  store::source::SourceType SourceType() const { return sourceType; }
  bool ForceLocked() const { return locked; }
  const std::optional<timetext::ZonedTime>& MacroTimestamp() const { return timestamp; }
  const std::string& SHA() const { return sha; }
  const std::string& BaseSHA() const { return baseSha; }

  void AddType(store::source::SourceType type) { sourceType = type; }
  void AddMacro(std::uint64_t id) { macroId = id; }
  void AddSHA(std::string digest) { sha = std::move(digest); }
  void AddBaseSHA(std::string digest) { baseSha = std::move(digest); }
};

// A transaction pin: the source and transaction a request names, with the
// validated identity of that source.
struct SourceTxPin : ValidatedSTP {
  std::string Source;  // as the request names it
  std::string Macro;   // the transaction as the request names it: a snapshot date, "latest", ...
  std::string BiocVer;
  std::string LegacyMacro;
  std::uint64_t LegacyBiocSource = 0;  // a legacy Bioconductor source; 0: none
  GUID LegacyBiocSourceGuid;
  std::string UseArchivedSnapshot;  // an archived snapshot to use instead
  bool ResolveOnly = false;         // part of no encoding

  // "bioconductor@<version>" for the Bioconductor source, else the source.
  std::string SourceWithBiocVersion() const;
  // Whether the pin names a fixed transaction of its source.
  bool Locked() const;
  // The version-1 pin text; `default_macro` is the transaction a bare source means.
  std::string EncodeV1(std::string_view default_macro) const;
  // The transaction as text.
  std::string MacroString() const;
  std::string EffectiveGuid() const;
  std::string Guid() const;

  // One JSON object: "source", "tx", "bioc_version", "source_id", ...
  core::Result<std::string> MarshalJSON() const;
  // Reads that object; the validated identity is replaced as a whole and its
  // Bioconductor version becomes "bioc_version". A failure changes nothing.
  core::Status UnmarshalJSON(std::string_view json);

  // The self-describing binary form: one CBOR record whose map keys name the
  // sixteen values, the legacy GUID in its own binary form.
  core::Result<std::string> GobEncode() const;
  core::Status GobDecode(std::string_view bytes);
};

}  // namespace storetypes
