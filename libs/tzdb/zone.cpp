/*
 * Reads TZif data into shared, read-only Zone::Data and answers offset queries on it. Parse checks
 * the header and skips the 32-bit block when a 64-bit one follows. It then reads the transitions,
 * their time types and the trailing POSIX rule. Lookup binary-searches the transitions and hands
 * instants past the last one to the rule, or every instant when there are no transitions and there
 * is a rule. FromWall inverts Lookup for wall-clock readings, and Load and Local find the file
 * from a zone name or the environment and read it through loadFile.
 */
#include "tzdb/zone.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "core/text.hpp"
#include "internal/posix_rule.hpp"

namespace tzdb {

struct Zone::Data {
  std::string name;
  // offsets has one entry for each entry here, at the same index.
  std::vector<Seconds> transitions;   // ascending
  std::vector<std::int32_t> offsets;  // the offset each transition brings
  std::int32_t initial = 0;           // before the first transition
  std::optional<PosixRule> rule;      // after the last transition
};

namespace {

constexpr Seconds kMin = std::numeric_limits<Seconds>::min();
constexpr Seconds kMax = std::numeric_limits<Seconds>::max();
// Files larger than this are refused before parsing.
constexpr std::size_t kMaxFileSize = 1 << 20;

// Big-endian fields of a TZif file; every read is bounds-checked.
struct Bytes {
  std::string_view data;
  std::size_t at = 0;

  // Written as a subtraction so a large n cannot overflow at + n; this relies on at never passing
  // data.size().
  bool has(std::size_t n) const { return data.size() - at >= n; }
  // Most significant byte first. A 4-byte field is sign-extended through int32, so FF FF FF FF
  // reads as -1; an 8-byte field is reinterpreted as int64.
  std::int64_t read(int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      value = (value << 8) | static_cast<unsigned char>(data[at++]);
    }
    if (width == 4) {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    return static_cast<std::int64_t>(value);
  }
};

struct Header {
  char version = 0;
  std::uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;

  // Bytes after a header: a time and a type index for each transition, six bytes for each type,
  // the abbreviation characters, a time plus a 4-byte correction for each leap record, and one
  // byte for each indicator.
  std::size_t bodySize(int time_width) const {
    return std::size_t{timecnt} * time_width + timecnt + std::size_t{typecnt} * 6 + charcnt +
           std::size_t{leapcnt} * (time_width + 4) + isstdcnt + isutcnt;
  }
};

std::optional<Header> readHeader(Bytes& in) {
  // 44 bytes: the magic, a version byte, 15 unused bytes, then six 4-byte counts in file order.
  if (!in.has(44) || in.data.substr(in.at, 4) != "TZif") {
    return std::nullopt;
  }
  Header header;
  header.version = in.data[in.at + 4];
  in.at += 20;
  for (std::uint32_t* count : {&header.isutcnt, &header.isstdcnt, &header.leapcnt, &header.timecnt,
                               &header.typecnt, &header.charcnt}) {
    *count = static_cast<std::uint32_t>(in.read(4));
  }
  // At least one type is needed, because initial is read from type 0. The body must fit, sized
  // with 4-byte times for version 0 and 8-byte times otherwise.
  if (header.typecnt == 0 || !in.has(header.bodySize(header.version == 0 ? 4 : 8))) {
    return std::nullopt;
  }
  return header;
}

core::Result<Zone> fail(std::string_view name) {
  return core::fail("bad time zone data for {}", core::quote(name));
}

}  // namespace

core::Result<Zone> Parse(std::string_view name, std::string_view tzif) {
  Bytes in{tzif};
  std::optional<Header> header = readHeader(in);
  if (!header) {
    return fail(name);
  }
  int width = 4;
  if (header->version != 0) {
    // Skip the 32-bit block: the 64-bit one that follows says the same and more.
    in.at += header->bodySize(4);
    // The second header comes before the 64-bit block and gives that block's own counts.
    header = readHeader(in);
    if (!header) {
      return fail(name);
    }
    width = 8;
  }
  auto data = std::make_shared<Zone::Data>();
  data->name = std::string(name);
  for (std::uint32_t i = 0; i < header->timecnt; ++i) {
    data->transitions.push_back(in.read(width));
  }
  std::vector<std::uint8_t> type_of(header->timecnt);
  for (std::uint8_t& type : type_of) {
    type = static_cast<std::uint8_t>(in.read(1));
    // A type index naming no listed type fails the whole file.
    if (type >= header->typecnt) {
      return fail(name);
    }
  }
  std::vector<std::int32_t> type_offsets;
  for (std::uint32_t i = 0; i < header->typecnt; ++i) {
    // The signed offset east of UTC, in seconds.
    type_offsets.push_back(static_cast<std::int32_t>(in.read(4)));
    in.at += 2;  // is-DST flag and abbreviation index
  }
  for (std::uint8_t type : type_of) {
    data->offsets.push_back(type_offsets[type]);
  }
  // Type 0 is the offset before the first transition.
  data->initial = type_offsets.front();
  // Lookup's upper_bound needs the transitions in ascending order.
  if (!std::ranges::is_sorted(data->transitions)) {
    return fail(name);
  }
  // Skips the abbreviations, leap records and indicators to reach the footer, which is read only
  // from 64-bit data.
  in.at += header->charcnt + std::size_t{header->leapcnt} * (width + 4) + header->isstdcnt + header->isutcnt;
  // The footer is the rule between two newlines. An empty rule leaves rule unset, and a rule that
  // does not parse fails the file.
  if (width == 8 && in.has(1) && in.read(1) == '\n') {
    const std::size_t end = tzif.find('\n', in.at);
    if (end == std::string_view::npos) {
      return fail(name);
    }
    CORE_ASSIGN_OR_RETURN(data->rule, PosixRule::Parse(tzif.substr(in.at, end - in.at)));
  }
  return Zone(std::move(data));
}

Period Zone::Lookup(Seconds instant) const {
  const std::vector<Seconds>& transitions = data_->transitions;
  // after is the first transition later than instant, so an instant equal to a transition belongs
  // to the period that transition starts.
  const auto after = std::ranges::upper_bound(transitions, instant);
  if (after == transitions.begin()) {
    // A file with no transitions but a rule is governed by the rule alone.
    if (transitions.empty() && data_->rule) {
      return data_->rule->Lookup(instant, kMin);
    }
    // Before the first transition, or with neither transitions nor a rule, the initial offset
    // holds.
    return {.offset = data_->initial, .start = kMin, .end = transitions.empty() ? kMax : transitions.front()};
  }
  const std::size_t index = static_cast<std::size_t>(after - transitions.begin()) - 1;
  if (after == transitions.end()) {
    if (data_->rule) {
      // Past the last transition the rule decides, its period clipped to start no earlier than
      // that transition.
      return data_->rule->Lookup(instant, transitions.back());
    }
    return {.offset = data_->offsets[index], .start = transitions.back(), .end = kMax};
  }
  return {.offset = data_->offsets[index], .start = transitions[index], .end = *after};
}

Seconds Zone::FromWall(Seconds wall) const {
  // The two offsets around the reading: a candidate is valid when the offset in
  // force at its instant is the one it was made with.
  const std::int32_t first = Lookup(wall).offset;
  const std::int32_t second = Lookup(wall - first).offset;
  const Seconds a = wall - first;
  const Seconds b = wall - second;
  const bool a_valid = Lookup(a).offset == first;
  const bool b_valid = Lookup(b).offset == second;
  // New York's 02:30 on 2026-03-08 gives first -18000 and second -14400. Neither candidate keeps
  // its offset, so this is a gap, and the later instant, wall + 18000, is returned.
  if (a_valid && b_valid) {
    return std::min(a, b);  // an overlap: the first occurrence
  }
  if (a_valid || b_valid) {
    return a_valid ? a : b;
  }
  // A gap: clocks moved forward, so the earlier (smaller) offset was in force
  // before it, and it gives the later instant.
  return std::max(a, b);
}

const std::string& Zone::Name() const {
  return data_->name;
}

Zone UTC() {
  // Built on the first call: no transitions, no rule and an initial offset of 0, shared by every
  // copy.
  static const Zone kUTC = [] {
    auto data = std::make_shared<Zone::Data>();
    data->name = "UTC";
    return Zone(std::move(data));
  }();
  return kUTC;
}

namespace {

core::Result<Zone> loadFile(std::string_view name, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened reports the zone as unknown.
  if (!file) {
    return core::fail("unknown time zone {}", name);
  }
  std::string bytes;
  // Reading one byte past the limit tells a file that is too large from one exactly at the limit.
  bytes.resize(kMaxFileSize + 1);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() > kMaxFileSize) {
    return fail(name);
  }
  return Parse(name, bytes);
}

bool safeName(std::string_view name) {
  // Absolute names and embedded NUL bytes are refused outright.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t from = 0;
  // Using <= also checks the part after the last slash, or the whole name when there is none.
  // "Europe/../../x", "a//b" and "a/" all fail on a '..' or an empty part.
  while (from <= name.size()) {
    const std::size_t slash = std::min(name.find('/', from), name.size());
    const std::string_view part = name.substr(from, slash - from);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    from = slash + 1;
  }
  return true;
}

}  // namespace

core::Result<Zone> Load(std::string_view name) {
  if (name == "UTC") {
    // UTC is answered without reading a file.
    return UTC();
  }
  if (!safeName(name)) {
    return core::fail("unknown time zone {}", name);
  }
  // An empty ZONEINFO counts as unset.
  const char* dir = std::getenv("ZONEINFO");
  return loadFile(name,
                  fmt::format("{}/{}", dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo", name));
}

Zone Local() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    std::string_view name = tz;
    // A leading ':' is dropped, and TZ set to "" or ":" means UTC.
    if (name.starts_with(':')) {
      name.remove_prefix(1);
    }
    if (name.empty()) {
      return UTC();
    }
    // A TZ value that does not load gives UTC without trying /etc/localtime.
    if (auto zone = Load(name)) {
      return *zone;
    }
    return UTC();
  }
  // The path is fixed, so the name check is bypassed; the zone is named Local.
  if (auto zone = loadFile("Local", "/etc/localtime")) {
    return *zone;
  }
  return UTC();
}

}  // namespace tzdb
