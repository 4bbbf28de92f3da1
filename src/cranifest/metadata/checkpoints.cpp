/*
 * Decodes a checkpoint index document into CheckpointIndex and picks its newest entry.
 * ReadCheckpointIndex hands the parsed file to UnmarshalJSON through readJSONManifest, which puts
 * the path in front of any failure. UnmarshalJSON reads the top-level members and readEntry reads
 * each list item; each decodes into a copy or a fresh value, so an error part-way leaves the
 * target untouched. Times go through getTime as RFC 3339 strings, and the version fields go
 * through getUint16.
 */
#include "cranifest/metadata/checkpoints.hpp"

#include <limits>

#include "internal/manifest_file.hpp"
#include "jsondec/jsondec.hpp"

namespace metadata {

namespace {

using jsondec::Json;

// The member that the field `name` reads, or null when it is absent or null
// (which leaves the field as it was).
const Json* member(const Json& object, std::string_view name) {
  const Json* value = jsondec::Find(object, name);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

// Example: "2023-12-31T23:00:00+01:00" becomes the instant 22:00 UTC with its one-hour offset
// kept. A non-string such as 20240101 fails, naming only its JSON type.
core::Status getTime(const Json& object, std::string_view name, timetext::ZonedTime& out) {
  const Json* value = member(object, name);
  if (value == nullptr) {
    return {};
  }
  if (!value->is_string()) {
    return core::fail("json: cannot unmarshal {} into field {} of type time", value->type_name(), name);
  }
  auto time = timetext::Parse(timetext::Layout::kRFC3339, value->get_ref<const std::string&>());
  if (!time) {
    return core::fail(core::wrapf(time.error(), "json: field {}: {}", name, time.error()));
  }
  out = *time;
  return {};
}

core::Status getUint16(const Json& object, std::string_view name, std::uint16_t& out) {
  const Json* value = member(object, name);
  if (value == nullptr) {
    return {};
  }
  // Short-circuiting limits the 64-bit read to unsigned numbers. -1 is not unsigned and 65536 is
  // above the maximum, and both are reported with their text, e.g. "number 65536"; other kinds
  // show only their type name.
  if (!value->is_number_unsigned() ||
      value->get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max()) {
    const std::string shown = value->is_number() ? "number " + value->dump() : value->type_name();
    return core::fail("json: cannot unmarshal {} into field {} of type uint16", shown, name);
  }
  out = value->get<std::uint16_t>();
  return {};
}

core::Status readEntry(const Json& value, CheckpointIndexEntry& out) {
  CORE_TRY(jsondec::ExpectObject(value, "CheckpointIndexEntry"));
  // Each entry starts from a default value, so keys missing from this entry read as zero values,
  // not as the values of an earlier entry.
  CheckpointIndexEntry entry;
  CORE_TRY(jsondec::Get(value, "id", entry.Id));
  CORE_TRY(getTime(value, "published", entry.Published));
  CORE_TRY(jsondec::Get(value, "size", entry.Size));
  CORE_TRY(getTime(value, "from", entry.From));
  CORE_TRY(getTime(value, "to", entry.To));
  out = std::move(entry);
  return {};
}

}  // namespace

core::Status CheckpointIndex::UnmarshalJSON(const nlohmann::json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "CheckpointIndex"));
  // Decodes into a copy and assigns only after every member succeeds, so a failing entry also
  // discards a license that was already read. Absent members keep the copy's values, and so the
  // object's own values.
  CheckpointIndex index = *this;
  CORE_TRY(jsondec::Get(value, "license", index.License));
  CORE_TRY(getUint16(value, "version", index.Version));
  CORE_TRY(getUint16(value, "revision", index.Revision));
  CORE_TRY(jsondec::GetList(value, "checkpoints", index.Checkpoints, readEntry));
  *this = std::move(index);
  return {};
}

const CheckpointIndexEntry* CheckpointIndex::Newest() const {
  // The list keeps document order, so the last entry is the newest only if the document lists
  // checkpoints oldest first.
  return Checkpoints.empty() ? nullptr : &Checkpoints.back();
}

const core::Error& ErrNoCheckpoints() {
  static const core::Error err("no checkpoints found");
  return err;
}

core::Result<CheckpointIndex> ReadCheckpointIndex(const std::filesystem::path& path) {
  CheckpointIndex index;
  CORE_TRY(readJSONManifest(path, [&index](const Json& document) { return index.UnmarshalJSON(document); }));
  return index;
}

core::Result<CheckpointIndexEntry> ReadNewestCheckpoint(const std::filesystem::path& path) {
  CORE_ASSIGN_OR_RETURN(const CheckpointIndex index, ReadCheckpointIndex(path));
  if (const CheckpointIndexEntry* newest = index.Newest()) {
    return *newest;
  }
  return core::fail(core::wrapf(ErrNoCheckpoints(), "{} in {}", ErrNoCheckpoints(), path.string()));
}

}  // namespace metadata
