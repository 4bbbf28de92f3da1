#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/duration.hpp"
#include "config/mail_checks.hpp"

namespace config {

struct PackageVulnerabilitiesConfig;

inline constexpr Duration kDefaultHistoryRetention = Days(395);
inline constexpr Duration kDefaultRemovedServerRetention = Days(1);

core::Status validateMail(const Configuration& config);
core::Status validatePackageVulnerabilitiesEmail(const Configuration& config);
core::Status validatePackageRequestReviewers(const Configuration& config);
core::Status validatePackageVulnerabilitiesSummary(const Configuration& config);
// The instance map and, when it names any instance, the check-in settings.
core::Status validatePackageVulnerabilities(const Configuration& config);

std::vector<std::string> validPackageRequestReviewerAddresses(const Configuration& config,
                                                              const OnInvalidAddress& on_invalid);

// Whole days as "<n>d" ("395d", "0d"); anything else as hours, minutes and
// seconds ("36h0m0s").
std::string formatRetention(Duration retention);

// The retentions of PackageVulnerabilities in effect: the deprecated
// EmailHistoryRetention stands in for HistoryRetention while that is at its
// default, and RemovedServerRetention at its default follows a history shorter
// than a day.
struct EffectiveRetention {
  Duration history;
  const char* historySetting;  // the setting named in messages
  Duration removedServer;
};
EffectiveRetention effectiveRetention(const PackageVulnerabilitiesConfig& section);

// A re-read of the configuration file into the record.
using Reread = std::function<core::Status()>;

// Each empties its repeatable list, runs the re-read, and puts the list back
// when the re-read fails.
core::Status reloadMailAlertRecipients(Configuration& config, const Reread& reread);
core::Status reloadPackageRequestReviewers(Configuration& config, const Reread& reread);
core::Status reloadPackageVulnerabilitiesSummaryRecipients(Configuration& config, const Reread& reread);

// The same for any list.
core::Status reloadList(std::vector<std::string>& list, const Reread& reread);

}  // namespace config
