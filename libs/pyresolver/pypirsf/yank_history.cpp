/*
 * Decodes the yank-history blob into nested maps, from project name to version key to a list of
 * transitions, and answers point-in-time and latest queries over them. DecodeYankHistory
 * decompresses the field, checks the version byte and reads the captured flag. It then reads the
 * projects, each holding its versions through decodeVersions, and each version holds its
 * transitions through decodeTransitions; all three read in turn through one Cursor. The queries
 * find a list through Project and transitions, then read it in stored order.
 */
#include "pyresolver/pypirsf/yank_history.hpp"

#include "internal/wire.hpp"
#include "pyresolver/pypirsf/blob.hpp"

namespace pyresolver::pypirsf {
namespace {

core::Result<std::vector<YankTransition>> decodeTransitions(Cursor& in) {
  CORE_ASSIGN_OR_RETURN(const std::uint64_t count, in.Uvarint());
  std::vector<YankTransition> transitions;
  // Fit caps the reservation by the bytes left, so a corrupt count cannot force a huge allocation;
  // the loop still runs count times and fails at the end of data.
  transitions.reserve(in.Fit(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    CORE_ASSIGN_OR_RETURN(const std::string_view key, in.Str());
    CORE_ASSIGN_OR_RETURN(const std::uint8_t yanked, in.Byte());
    // Only the byte 1 means yanked; 0 and every other value read as not yanked.
    transitions.push_back({std::string(key), yanked == 1});
  }
  return transitions;
}

core::Result<YankHistory::Versions> decodeVersions(Cursor& in) {
  CORE_ASSIGN_OR_RETURN(const std::uint64_t count, in.Uvarint());
  YankHistory::Versions versions;
  versions.reserve(in.Fit(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    CORE_ASSIGN_OR_RETURN(const std::string_view key, in.Str());
    CORE_ASSIGN_OR_RETURN(std::vector<YankTransition> transitions, decodeTransitions(in));
    // A repeated version key keeps the later list.
    versions.insert_or_assign(std::string(key), std::move(transitions));
  }
  return versions;
}

}  // namespace

core::Result<YankHistory> DecodeYankHistory(std::string_view field, const Dict* dict) {
  if (field.empty()) {
    return core::fail("pypirsf: empty deps field");
  }
  CORE_ASSIGN_OR_RETURN(const std::string payload, Decompress(field, dict));
  Cursor in(payload);
  CORE_ASSIGN_OR_RETURN(const std::uint8_t version, in.Byte());
  // Only format version 1 is understood; the check comes before any other field is read.
  if (version != 1) {
    return core::fail("pypirsf: yank history: unsupported format version {}", version);
  }
  YankHistory history;
  CORE_ASSIGN_OR_RETURN(const std::uint8_t captured, in.Byte());
  history.captured_ = captured != 0;
  CORE_ASSIGN_OR_RETURN(const std::uint64_t projects, in.Uvarint());
  history.by_pkg_.reserve(in.Fit(projects));
  for (std::uint64_t i = 0; i < projects; ++i) {
    CORE_ASSIGN_OR_RETURN(const std::string_view name, in.Str());
    CORE_ASSIGN_OR_RETURN(YankHistory::Versions versions, decodeVersions(in));
    // A repeated project name keeps the later versions map.
    history.by_pkg_.insert_or_assign(std::string(name), std::move(versions));
  }
  // Every byte of the payload must be consumed; leftover bytes fail the whole decode, not just the
  // tail.
  if (!in.Empty()) {
    return core::fail("pypirsf: yank history: {} trailing bytes after decode", in.Remaining());
  }
  return history;
}

const YankHistory::Versions* YankHistory::Project(std::string_view name) const {
  const auto found = by_pkg_.find(std::string(name));
  return found == by_pkg_.end() ? nullptr : &found->second;
}

const std::vector<YankTransition>* YankHistory::transitions(std::string_view name,
                                                            std::string_view version) const {
  const Versions* versions = Project(name);
  if (versions == nullptr) return nullptr;
  const auto found = versions->find(std::string(version));
  return found == versions->end() ? nullptr : &found->second;
}

bool YankHistory::YankedAt(std::string_view name, std::string_view version, std::string_view at) const {
  const std::vector<YankTransition>* list = transitions(name, version);
  if (list == nullptr) return false;
  bool yanked = false;
  for (const YankTransition& t : *list) {
    // Keys compare byte-wise and the list is read as ascending, so the first key after at ends the
    // scan. Example: transitions ("b", yanked) and ("d", not yanked); at "c" gives true, at "d"
    // gives false, at "a" gives false.
    if (t.key > at) break;
    yanked = t.yanked;
  }
  return yanked;
}

bool YankHistory::YankedLatest(std::string_view name, std::string_view version) const {
  const std::vector<YankTransition>* list = transitions(name, version);
  // An empty list counts as not yanked, as does an unknown project or version.
  return list != nullptr && !list->empty() && list->back().yanked;
}

}  // namespace pyresolver::pypirsf
