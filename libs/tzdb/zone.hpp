#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tzdb {

// Seconds since the Unix epoch, and the same count read as a wall-clock time.
using Seconds = std::int64_t;

// The UTC offset in force over [start, end) (instants in Unix seconds).
struct Period {
  std::int32_t offset = 0;
  Seconds start = 0;
  Seconds end = 0;
};

// One time zone; immutable and safe to share between threads.
class Zone {
 public:
  struct Data;

  // The offset in force at the instant, with the span it holds over.
  Period Lookup(Seconds instant) const;

  // The instant whose wall-clock reading is `wall`. A reading that falls in a gap
  // or twice in an overlap is taken with the offset in force before the change
  // around it (so 02:30 on a spring-forward day is read with the winter offset).
  Seconds FromWall(Seconds wall) const;

  // The wall-clock reading of the instant.
  Seconds ToWall(Seconds instant) const { return instant + Lookup(instant).offset; }

  const std::string& Name() const;

  explicit Zone(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

 private:
  std::shared_ptr<const Data> data_;
};

// Coordinated Universal Time.
Zone UTC();

// The zone of a tz database name ("Europe/Berlin", "UTC"), read from the
// directory named by ZONEINFO or else /usr/share/zoneinfo. Names that would
// leave that directory are refused: "unknown time zone <name>".
core::Result<Zone> Load(std::string_view name);

// The machine's zone: TZ when it names a zone (":" prefix allowed), else
// /etc/localtime, else UTC.
Zone Local();

// Reads a TZif file's bytes (versions 1 to 4).
core::Result<Zone> Parse(std::string_view name, std::string_view tzif);

}  // namespace tzdb
