#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/error.hpp"

namespace pypkg::tags {

class Matcher;

// One Python interpreter on one platform. Fields that do not belong to the
// target's OS are ignored. Every field has a default, so designated initialisers
// may omit any.
struct Target {
  std::string Implementation{};  // "cp", "pp" or "py"
  int64_t PyMajor = 0;
  int64_t PyMinor = 0;
  bool FreeThreaded = false;
  int64_t ImplMajor = 0;  // PyPy's own version; 0 when not given
  int64_t ImplMinor = 0;
  std::string OS{};    // "linux", "macos" or "windows"
  std::string Arch{};  // in the spelling of the system's tags
  std::string Libc{};  // linux: "glibc" or "musl"
  int64_t LibcMajor = 0;
  int64_t LibcMinor = 0;
  int64_t MacMajor = 0;
  int64_t MacMinor = 0;

  // Checks the target and lists every wheel tag an installer for it accepts.
  // Errors wrap ErrInvalidTarget().
  core::Result<std::shared_ptr<const Matcher>> Compile() const;

  // Compile for a Linux target whose wheels may be built for glibc or for musl:
  // the glibc tags, then the musllinux tags of musl 1.2.
  core::Result<std::shared_ptr<const Matcher>> CompileAnyLibc() const;
};

// A wheel tag: interpreter, ABI and platform, compared byte for byte.
struct Tag {
  std::string Interpreter;
  std::string ABI;
  std::string Platform;

  // "<interpreter>-<abi>-<platform>".
  std::string String() const;

  friend bool operator==(const Tag&, const Tag&) = default;

  template <typename H>
  friend H AbslHashValue(H state, const Tag& tag) {
    return H::combine(std::move(state), tag.Interpreter, tag.ABI, tag.Platform);
  }
};

// "unsupported or invalid target": the cause of every Compile failure.
const core::Error& ErrInvalidTarget();

// "invalid PEP 425 tag": a tag text that does not split into three non-empty fields.
const core::Error& ErrInvalidTag();

// The tags a tag text stands for: a compressed set ("py2.py3-none-any") expands to
// every combination, interpreters outermost, platforms innermost, in the order written.
// A set that would expand to more than 4096 tags is refused as invalid.
core::Result<std::vector<Tag>> ParseTag(std::string_view text);

// The architectures of "linux", "macos" or "windows" in table order; empty for any other system.
std::vector<std::string> Archs(std::string_view os);

// The ranked list of tags compatible with one target. Immutable once made, so any
// number of threads may query it.
class Matcher {
 public:
  // The ordered tags, most preferred first.
  std::vector<Tag> Tags() const { return tags_; }

  // The best (smallest) index of any of the tags in the ordered list; nothing when
  // none is compatible.
  std::optional<int> Rank(std::span<const Tag> tags) const;

  // Whether any of the tags is compatible; never for an empty list.
  bool IsCompatible(std::span<const Tag> tags) const { return Rank(tags).has_value(); }

  // Compatible, or built for this interpreter and ABI on a newer platform of the
  // same kind (a newer glibc or musl, a newer macOS of a matching binary format).
  bool IsCompatibleOrNewer(std::span<const Tag> tags) const;

 private:
  friend struct Target;
  Matcher(std::vector<Tag> tags, Target target);

  bool isNewerPlatform(std::string_view platform) const;

  std::vector<Tag> tags_;
  absl::flat_hash_map<Tag, int> rank_;
  Target target_;
  absl::flat_hash_set<std::pair<std::string, std::string>> abis_;
  bool any_libc_ = false;
  int64_t musl_major_ = 0;
  int64_t musl_minor_ = 0;
};

}  // namespace pypkg::tags
