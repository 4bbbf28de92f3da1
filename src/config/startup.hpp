#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "config/priority_config.hpp"

// The configuration module's tables: built once by Init at start-up (or on first
// use) and only read afterwards.
namespace config {

// Builds every table below.
void Init();

// The words of the RetainFetchedPackages keys: "auto", "yes", "true" keep,
// "no", "false" do not.
const std::map<std::string, bool, std::less<>>& RetentionWords();

// Names of Bioconductor version directories: ^\d+\.\d+$.
const RE2& VersionDirectoryPattern();

// Whole-day durations: ^([+-])?(\d+)(d)$.
const RE2& DayDurationPattern();

// Where the interactive value encryption reads and writes: standard input and
// output unless replaced.
struct PromptStreams {
  std::istream* in;
  std::ostream* out;
};
PromptStreams& Prompt();

// The keys of the experimental features, in declaration order.
const std::vector<std::string>& FeatureKeys();

// The server's default concurrency per priority: 0 -> 20, 1 -> 10.
const ConcurrencyMap& DefaultPriorityConcurrency();

// The ten storage classes.
const std::set<std::string, std::less<>>& StorageClasses();

}  // namespace config
