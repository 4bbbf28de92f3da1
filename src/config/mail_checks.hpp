#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "cron/schedule.hpp"

// The checks of the mail settings and of the addresses they list.
namespace config {

class Configuration;

inline constexpr std::size_t kMaxAddressBytes = 254;
inline constexpr std::size_t kMaxRecipients = 50;

// "the email is not a bare address" and "the email has characters outside
// ASCII": the two refusals of CheckUserEmail, compared with core::is.
const core::Error& ErrNotBareAddress();
const core::Error& ErrNonASCII();

// Told of each list entry that is not a usable address.
using OnInvalidAddress = std::function<void(const std::string& entry, const core::Error& err)>;

// The Mail and SMTP sections (an SMTP login needs a connection that is
// guaranteed to be encrypted), then the e-mail side of PackageVulnerabilities.
core::Status CheckEmailSettings(const Configuration& config);

// Control, format, line-separator and paragraph-separator characters (Cc, Cf,
// Zl, Zp): they can change how a line of text shows.
bool UnsafeTextRune(char32_t rune);

// The address part of one mailbox ("Name <a@b>" gives "a@b"), at most 254
// bytes, free of unsafe characters, and parseable alone.
core::Result<std::string> BareRecipientAddress(std::string_view text);

// The stricter rule of reviewer addresses: a bare address in ASCII.
core::Status CheckUserEmail(std::string_view text);

// The bare addresses of the entries: blank entries skipped, unusable ones
// reported, each address once ignoring case, spelled as first seen.
std::vector<std::string> RecipientAddresses(const std::vector<std::string>& entries,
                                            const OnInvalidAddress& on_invalid = {});

// The valid Server.PackageRequestReviewerEmail addresses, at most the first 50;
// on_too_many hears the full count when there are more.
std::vector<std::string> PackageRequestReviewerAddresses(
    const Configuration& config, const OnInvalidAddress& on_invalid = {},
    const std::function<void(std::size_t)>& on_too_many = {});

// Logs, at WARN, each unusable reviewer entry and a list that is too long.
void WarnPackageRequestReviewers(const Configuration& config);

// The recipients of the vulnerability summary; an unusable entry or more than
// 50 addresses is an error.
core::Result<std::vector<std::string>> SummarySeedAddresses(const Configuration& config);

// PackageVulnerabilities.SummarySchedule: five crontab fields with an optional
// CRON_TZ= or TZ= zone, that fire at least once in the coming five years.
core::Result<cron::Schedule> ParseSummarySchedule(std::string_view text);

}  // namespace config
