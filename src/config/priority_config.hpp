#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace config {

// The Priorities section: the priorities of downloads and syncs.
struct Priority {
  std::int64_t Download = 0;
  std::int64_t Sync = 1;

  // Download, then Sync.
  std::vector<std::int64_t> List() const { return {Download, Sync}; }
};

// One [Priority "<number>"] subsection: the concurrency limit of that priority.
struct Concurrency {
  std::int64_t MaxConcurrency = 0;

  bool operator==(const Concurrency&) const = default;
};

using ConcurrencyMap = std::map<std::int64_t, Concurrency>;

// The Priority subsections by their names as written.
struct ConcurrencyStringMap : std::map<std::string, Concurrency> {
  // Fails on the first name that is not a decimal integer:
  // "error parsing concurrency section value: <cause>".
  core::Status Verify() const;
  // The subsections whose names are decimal integers, by number.
  ConcurrencyMap Int64Map() const;
};

}  // namespace config
