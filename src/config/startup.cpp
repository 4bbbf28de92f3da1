/*
 * Holds the configuration module's read-only lookup tables. Each accessor builds its table as a
 * function-local static on first call and returns it by reference. Init calls every accessor once
 * so that all tables exist before other code reads them.
 */
#include "config/startup.hpp"

#include <iostream>

#include "config/experimental.hpp"
#include "config/storage_destinations.hpp"

namespace config {

// None of these builders reads another table. StorageClasses calls StorageClassNames, which only
// walks a constexpr array, so the order of these calls does not matter.
void Init() {
  RetentionWords();
  VersionDirectoryPattern();
  DayDurationPattern();
  Prompt();
  FeatureKeys();
  DefaultPriorityConcurrency();
  StorageClasses();
}

const std::map<std::string, bool, std::less<>>& RetentionWords() {
  static const std::map<std::string, bool, std::less<>> kWords = {
      {"auto", true}, {"yes", true}, {"true", true}, {"no", false}, {"false", false}};
  return kWords;
}

const RE2& VersionDirectoryPattern() {
  static const RE2 kPattern(R"(^\d+\.\d+$)");
  return kPattern;
}

const RE2& DayDurationPattern() {
  static const RE2 kPattern(R"(^([+-])?(\d+)(d)$)");
  return kPattern;
}

PromptStreams& Prompt() {
  // The streams are returned by non-const reference so that callers can replace either pointer
  // after start-up.
  static PromptStreams streams{&std::cin, &std::cout};
  return streams;
}

const std::vector<std::string>& FeatureKeys() {
  static const std::vector<std::string> kKeys = {std::string(kPackageVulnerabilities),
                                                 std::string(kPackageRequests)};
  return kKeys;
}

const ConcurrencyMap& DefaultPriorityConcurrency() {
  static const ConcurrencyMap kDefaults = {{0, Concurrency{.MaxConcurrency = 20}},
                                           {1, Concurrency{.MaxConcurrency = 10}}};
  return kDefaults;
}

const std::set<std::string, std::less<>>& StorageClasses() {
  // The lambda runs once and copies the string_view names into owned strings. The set orders them
  // alphabetically, not in the order their destinations are read.
  static const std::set<std::string, std::less<>> kClasses = [] {
    const std::vector<std::string_view> names = StorageClassNames();
    return std::set<std::string, std::less<>>(names.begin(), names.end());
  }();
  return kClasses;
}

}  // namespace config
