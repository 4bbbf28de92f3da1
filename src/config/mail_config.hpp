/*
 * Plain structs with in-class defaults for the PackageVulnerabilities, Mail and SMTP sections. The
 * descriptors in mail_config.cpp refer to these fields by the same names. The text enumerations
 * start out holding values that pass their own IsValid lists.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/duration.hpp"
#include "config/encrypted_string.hpp"
#include "config/mail_types.hpp"

// The sections of outgoing mail and of package-vulnerability reporting.
namespace config {

// The PackageVulnerabilities section.
struct PackageVulnerabilitiesConfig {
  Duration CheckinInterval = Minutes(5);
  Duration ReportInterval = Minutes(15);
  Duration ReportLease = Minutes(10);
  Duration ReportIdleTimeout = Minutes(10);
  Duration ReportMaxAge = Hours(1);
  Duration CommitMaxDuration = Hours(1);
  // With this default page size, the default MaxStagedBytes of 2147483648 holds 2147483648 /
  // 1048576 = 2048 pages, just above the 2000 pages below which the check-in validation warns.
  std::int64_t MaxPageBytes = 1048576;
  std::int64_t MaxPageLines = 10000;
  std::int64_t MaxLineBytes = 65536;
  std::int64_t CommitConcurrency = 2;
  std::int64_t CommitBatchRows = 5000;
  // This is the only sub-second default here; it is built straight from std::chrono milliseconds.
  Duration CommitBatchPause = Duration(std::chrono::milliseconds(100));
  std::int64_t CommitMaxRows = 5000000;
  std::int64_t MaxStagedBytes = 2147483648;
  bool EmailEnabled = false;
  // The default "minimal" is one of the two values EmailDetailLevel::IsValid accepts.
  config::EmailDetailLevel EmailDetailLevel{"minimal"};
  Duration HistoryRetention = Days(395);
  Duration RemovedServerRetention = Days(1);
  // This is the only Duration without an initializer, so it stays default-constructed.
  Duration EmailHistoryRetention;
  std::vector<std::string> SummaryRecipient;
  // In standard crontab fields this means minute 0, hour 9, on day-of-week 1.
  std::string SummarySchedule = "0 9 * * 1";
  bool SummarySendWhenEmpty = true;
  Duration SummaryCheckInterval = Minutes(1);
  std::int64_t MaxDatasetRows = 500000;
};

// The reporter check-in limits hold together (the first failure is returned);
// warns when MaxStagedBytes holds fewer than 2000 pages.
core::Status ValidatePackageVulnerabilitiesCheckin(PackageVulnerabilitiesConfig settings);

// The Mail section.
struct MailConfig {
  // The default "none" is the one provider with which SenderEmail may stay empty.
  MailProvider Provider{"none"};
  std::string SenderEmail;
  std::string SenderDisplayName = "Kavel Wendry";
  std::string ReplyTo;
  std::string SubjectPrefix = "[Wendry]";
  Duration SendTimeout = Minutes(1);
  std::int64_t MaxAttempts = 8;
  Duration SentRetention = Days(30);
  Duration FailedRetention = Days(30);
  std::int64_t MaxPerTick = 20;
  std::int64_t MaxPerMinute = 30;
  // This is the only unsigned count here; the other limits are std::int64_t.
  std::uint64_t MaxPerConnection = 100;
  std::vector<std::string> AlertRecipient;
};

// The SMTP section.
struct SMTPConfig {
  std::string Host;
  // 587 goes with SSL off and StartTLS "required", so the default connection upgrades on a plain
  // port.
  std::int64_t Port = 587;
  bool SSL = false;
  StartTLSPolicy StartTLS{"required"};
  std::string User;
  // The password is held as an EncryptedString, not as a plain std::string.
  EncryptedString Password;
  std::string ClientAddress;
};

}  // namespace config
