/*
 * Decodes a project's deps blob into one dependency record per version. Decompress strips the
 * format byte. unmarshalBlob then reads the dependency-set pool and the version list that points
 * into it, and, while bytes remain, a tag set per pool slot and the yanked version indexes. Each
 * version gets its own copy of its pool set, so the yanked flag set afterwards touches only that
 * version, and requirement names and wheel tags may be references into the dictionaries passed in.
 */
#include "pyresolver/pypirsf/blob.hpp"

#include <cstdint>
#include <limits>

#include "internal/wire.hpp"

namespace pyresolver::pypirsf {
namespace {

// Views a version key in the decoded body, which lives through the decode; the key is copied into
// an owned string when the result map is built.
struct VersionSlot {
  std::string_view ver;
  std::uint64_t slot = 0;
};

// Name id 0 means a literal head string follows, and id k means names[k-1]; the stored tail is
// then appended. Example: id 2 with names numpy and scipy and tail ">=1" gives "scipy>=1". The
// error reports the id zero-based, so id 3 with two names reads "id 2".
core::Result<std::string> decodeRequirement(Cursor& in, std::span<const std::string> names) {
  CORE_ASSIGN_OR_RETURN(const std::uint64_t id, in.Uvarint());
  std::string text;
  if (id == 0) {
    CORE_ASSIGN_OR_RETURN(const std::string_view head, in.Str());
    text = head;
  } else if (id > names.size()) {
    return core::fail("pypirsf: dep-name id {} out of range ({} names)", id - 1, names.size());
  } else {
    text = names[id - 1];
  }
  CORE_ASSIGN_OR_RETURN(const std::string_view tail, in.Str());
  text += tail;
  return text;
}

// Field order: the Requires-Python text, the requirement count and requirements, then the extra
// count and extras.
core::Result<VersionDeps> decodeDepSet(Cursor& in, std::span<const std::string> names) {
  VersionDeps set;
  CORE_ASSIGN_OR_RETURN(const std::string_view python, in.Str());
  set.RequiresPython = python;
  CORE_ASSIGN_OR_RETURN(const std::uint64_t requirements, in.Uvarint());
  // The second argument of Fit is the fewest bytes one entry can take: a requirement is at least
  // an id varint and a tail length.
  set.RequiresDist.reserve(in.Fit(requirements, 2));
  for (std::uint64_t i = 0; i < requirements; ++i) {
    CORE_ASSIGN_OR_RETURN(std::string text, decodeRequirement(in, names));
    set.RequiresDist.push_back(std::move(text));
  }
  CORE_ASSIGN_OR_RETURN(const std::uint64_t extras, in.Uvarint());
  set.ProvidesExtra.reserve(in.Fit(extras));
  for (std::uint64_t i = 0; i < extras; ++i) {
    CORE_ASSIGN_OR_RETURN(const std::string_view extra, in.Str());
    set.ProvidesExtra.emplace_back(extra);
  }
  return set;
}

// One tag set: control 0 records nothing; c >= 2 records c mod 2 as the sdist
// flag and c / 2 - 1 tag references (c = 1 asks for 2^64 - 1 of them, so it
// reads until the data runs out).
core::Status decodeTagSet(Cursor& in, const TagDict* tags, VersionDeps& set) {
  auto control = in.Uvarint();
  if (!control) {
    return core::fail(
        core::wrapf(control.error(), "pypirsf: reading tag control varint: {}", control.error()));
  }
  if (*control == 0) {
    return {};
  }
  set.TagsCaptured = true;
  set.HasSdist = *control % 2 == 1;
  // Example: control 7 sets HasSdist and reads two references, while control 2 records neither an
  // sdist nor tags.
  const std::uint64_t count = *control / 2 - 1;
  set.WheelTags.reserve(in.Fit(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    auto ref = in.Uvarint();
    if (!ref) {
      return core::fail(core::wrapf(ref.error(), "pypirsf: reading tag ref {}: {}", i, ref.error()));
    }
    // Reference 0 means a literal tag text follows. Other references are looked up in the tag
    // dictionary, and with no dictionary every nonzero reference fails.
    if (*ref == 0) {
      auto literal = in.Str();
      if (!literal) {
        return core::fail(
            core::wrapf(literal.error(), "pypirsf: reading literal tag {}: {}", i, literal.error()));
      }
      set.WheelTags.emplace_back(*literal);
      continue;
    }
    const auto tag = tags != nullptr ? tags->Tag(*ref) : std::nullopt;
    if (!tag) {
      return core::fail("pypirsf: tag ref {} out of range ({} triples)", *ref,
                        tags != nullptr ? tags->Len() : 0);
    }
    set.WheelTags.emplace_back(*tag);
  }
  return {};
}

core::Status decodeTagSection(Cursor& in, const TagDict* tags, std::vector<VersionDeps>& pool) {
  // Tag sets belong to pool slots in pool order, so versions sharing a slot share their tags.
  for (std::size_t slot = 0; slot < pool.size(); ++slot) {
    if (auto decoded = decodeTagSet(in, tags, pool[slot]); !decoded) {
      return core::fail(
          core::wrapf(decoded.error(), "pypirsf: tag section slot {}: {}", slot, decoded.error()));
    }
  }
  return {};
}

// Ascending version indexes stored as gaps: index = previous + delta + 1,
// starting from previous = -1.
core::Result<std::vector<std::size_t>> decodeYankSection(Cursor& in, std::size_t versions) {
  auto count = in.Uvarint();
  if (!count) {
    return core::fail(core::wrapf(count.error(), "pypirsf: reading yank count: {}", count.error()));
  }
  std::vector<std::size_t> yanked;
  yanked.reserve(in.Fit(*count));
  std::int64_t previous = -1;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto delta = in.Uvarint();
    if (!delta) {
      return core::fail(core::wrapf(delta.error(), "pypirsf: reading yank delta {}: {}", i, delta.error()));
    }
    // A sum that wraps past 2^64 ends below delta, which the first test catches. Example: deltas
    // 0, 0, 3 give indexes 0, 1, 5.
    const std::uint64_t index = static_cast<std::uint64_t>(previous + 1) + *delta;
    if (index < *delta || index >= versions) {
      return core::fail("pypirsf: yank index {} out of range or non-ascending (prev {}, {} versions)",
                        static_cast<std::int64_t>(index), previous, versions);
    }
    yanked.push_back(static_cast<std::size_t>(index));
    previous = static_cast<std::int64_t>(index);
  }
  return yanked;
}

core::Result<PackageDeps> unmarshalBlob(std::string_view body, const Dict* dict, const TagDict* tags) {
  const std::span<const std::string> names = dict != nullptr ? dict->Names() : std::span<const std::string>();
  Cursor in(body);
  CORE_ASSIGN_OR_RETURN(const std::uint64_t sets, in.Uvarint());
  std::vector<VersionDeps> pool;
  // A set takes at least three bytes: its Requires-Python length, its requirement count and its
  // extra count.
  pool.reserve(in.Fit(sets, 3));
  for (std::uint64_t i = 0; i < sets; ++i) {
    CORE_ASSIGN_OR_RETURN(VersionDeps set, decodeDepSet(in, names));
    pool.push_back(std::move(set));
  }
  CORE_ASSIGN_OR_RETURN(const std::uint64_t count, in.Uvarint());
  std::vector<VersionSlot> versions;
  versions.reserve(in.Fit(count, 2));
  for (std::uint64_t i = 0; i < count; ++i) {
    CORE_ASSIGN_OR_RETURN(const std::string_view key, in.Str());
    CORE_ASSIGN_OR_RETURN(const std::uint64_t slot, in.Uvarint());
    // Slots are checked here so that later pool lookups by slot stay in range.
    if (slot >= pool.size()) {
      return core::fail("pypirsf: pool index {} out of range ({} entries)", slot, pool.size());
    }
    versions.push_back({key, slot});
  }
  // Both trailing sections are optional and read only while bytes remain, so a yank section can
  // only follow a tag section.
  if (!in.Empty()) {
    CORE_TRY(decodeTagSection(in, tags, pool));
  }
  std::vector<std::size_t> yanked;
  if (!in.Empty()) {
    CORE_ASSIGN_OR_RETURN(yanked, decodeYankSection(in, versions.size()));
  }
  PackageDeps out;
  out.reserve(versions.size());
  for (const VersionSlot& v : versions) {
    // Copies the pool set for each version; a key listed twice keeps its last set.
    out.insert_or_assign(std::string(v.ver), pool[v.slot]);
  }
  for (const std::size_t index : yanked) {
    // Indexes are positions in the version list, already checked against its length.
    out[std::string(versions[index].ver)].Yanked = true;
  }
  return out;
}

}  // namespace

// The first byte picks the format: 1 goes through the dictionary's decoder, 2 is the body as it
// stands, and anything else fails.
core::Result<std::string> Decompress(std::string_view field, const Dict* dict) {
  if (field.empty()) {
    return std::string();
  }
  const auto format = static_cast<std::uint8_t>(field.front());
  field.remove_prefix(1);
  switch (format) {
    case 1:
      if (dict == nullptr) {
        return core::fail("pypirsf: zstd deps field but no dictionary/decoder");
      }
      return dict->Decompress(field);
    case 2: return std::string(field);
    default: return core::fail("pypirsf: unknown deps format byte 0x{:02x}", format);
  }
}

core::Result<PackageDeps> DecodePackage(std::string_view field, const Dict* dict, const TagDict* tags) {
  if (field.empty()) {
    return PackageDeps();
  }
  CORE_ASSIGN_OR_RETURN(const std::string body, Decompress(field, dict));
  // Zstandard frames that decode to nothing give no versions, while an empty raw body still goes
  // to unmarshalBlob and fails on its first count.
  if (body.empty() && field.front() == 1) {
    return PackageDeps();
  }
  return unmarshalBlob(body, dict, tags);
}

}  // namespace pyresolver::pypirsf
