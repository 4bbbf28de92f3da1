/*
 * Validates the mail, SMTP and vulnerability e-mail settings, and turns configured address lists
 * into the bare addresses mail is sent to. Each check returns the first failing rule as a
 * core::Status, so callers see one error at a time. Address lists pass through
 * BareRecipientAddress and are deduplicated ignoring case; reviewer lists also pass through
 * CheckUserEmail. The same list code serves both the validate functions, which refuse, and
 * WarnPackageRequestReviewers, which only logs. reloadList empties a list for a reread and puts it
 * back if the reread fails.
 */
#include "config/mail_checks.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include <unicode/uchar.h>

#include "config/configuration.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "internal/mail_checks.hpp"
#include "mailaddress/address.hpp"
#include "slog/logger.hpp"

namespace config {
namespace {

// Both overloads reject zero as well as negative values and name the setting in the error.
core::Status positive(Duration value, std::string_view setting) {
  if (value.Value().count() <= 0) {
    return core::fail("{} must be greater than zero", setting);
  }
  return {};
}

core::Status positive(std::int64_t value, std::string_view setting) {
  if (value <= 0) {
    return core::fail("{} must be greater than zero", setting);
  }
  return {};
}

// The addresses of a list with the first unusable entry, for the checks that
// refuse what reload only warns about.
struct CheckedList {
  std::vector<std::string> addresses;
  std::optional<core::Error> firstInvalid;
};

// Runs compute with a callback that keeps only the first invalid entry. That entry is wrapped so
// the setting and entry are named while core::is still matches the cause, and the address list is
// still computed in full.
template <class Compute>
CheckedList firstInvalid(std::string_view setting, Compute compute) {
  CheckedList out;
  out.addresses = compute([&](const std::string& entry, const core::Error& err) {
    if (!out.firstInvalid) {
      out.firstInvalid = core::wrapf(err, "{} '{}' is not a valid email address: {}", setting, entry, err);
    }
  });
  return out;
}

}  // namespace

const core::Error& ErrNotBareAddress() {
  static const core::Error kErr("the email is not a bare address");
  return kErr;
}

const core::Error& ErrNonASCII() {
  static const core::Error kErr("the email has characters outside ASCII");
  return kErr;
}

core::Status validateMail(const Configuration& config) {
  const MailConfig& mail = config.Mail;
  // The provider and both retentions are checked for every provider, including none; the rest
  // applies only when mail is sent.
  if (!mail.Provider.IsValid()) {
    return core::fail("Mail.Provider must be one of 'none', 'smtp', 'sendmail', or 'file', got '{}'",
                      mail.Provider.value);
  }
  CORE_TRY(positive(mail.SentRetention, "Mail.SentRetention"));
  CORE_TRY(positive(mail.FailedRetention, "Mail.FailedRetention"));
  if (mail.Provider.value == "none") {
    return {};
  }
  if (mail.SenderEmail.empty()) {
    return core::fail("Mail.SenderEmail is required when Mail.Provider is not 'none'");
  }
  // The parse must give back exactly the text given, so a display name or a leading space changes
  // Name or Address and fails.
  if (auto sender = mailaddress::Parse(mail.SenderEmail);
      !sender || !sender->Name.empty() || sender->Address != mail.SenderEmail) {
    return core::fail("Mail.SenderEmail must be one email address with no display name, got '{}'",
                      mail.SenderEmail);
  }
  if (!mail.ReplyTo.empty()) {
    // Reply-To only has to parse, so a display name is allowed here.
    if (auto reply_to = mailaddress::Parse(mail.ReplyTo); !reply_to) {
      return core::fail(core::wrapf(reply_to.error(), "Mail.ReplyTo must be one email address, got '{}': {}",
                                    mail.ReplyTo, reply_to.error()));
    }
  }
  CORE_TRY(positive(mail.SendTimeout, "Mail.SendTimeout"));
  CORE_TRY(positive(mail.MaxAttempts, "Mail.MaxAttempts"));
  CORE_TRY(positive(mail.MaxPerTick, "Mail.MaxPerTick"));
  CORE_TRY(positive(mail.MaxPerMinute, "Mail.MaxPerMinute"));
  if (mail.MaxPerConnection == 0) {
    return core::fail("Mail.MaxPerConnection must be greater than zero");
  }
  // Providers other than smtp stop here; only smtp needs a host, a port and TLS settings.
  if (mail.Provider.value != "smtp") {
    return {};
  }
  const SMTPConfig& smtp = config.SMTP;
  if (smtp.Host.empty()) {
    return core::fail("SMTP.Host is required when Mail.Provider is 'smtp'");
  }
  if (smtp.Port < 1 || smtp.Port > 65535) {
    return core::fail("SMTP.Port must be between 1 and 65535, got {}", smtp.Port);
  }
  if (!smtp.StartTLS.IsValid()) {
    return core::fail("SMTP.StartTLS must be one of 'required', 'detect', or 'never', got '{}'",
                      smtp.StartTLS.value);
  }
  // A login is allowed only when SSL is on or STARTTLS is required; with detect or never, the
  // connection is not guaranteed to be encrypted.
  if (!smtp.User.empty() && smtp.StartTLS.value != "required" && !smtp.SSL) {
    return core::fail(
        "SMTP.User is set but SMTP.StartTLS is not 'required' and SMTP.SSL is false; Wendry does not "
        "authenticate "
        "over a connection that is not guaranteed to be encrypted");
  }
  return {};
}

// The deprecated EmailHistoryRetention stands in only when it is nonzero and HistoryRetention
// still equals its default. A RemovedServerRetention left at its default is then lowered to a
// shorter history. For example, EmailHistoryRetention of 10 days with HistoryRetention at its
// default gives a 10-day history named after EmailHistoryRetention.
EffectiveRetention effectiveRetention(const PackageVulnerabilitiesConfig& section) {
  EffectiveRetention out{.history = section.HistoryRetention,
                         .historySetting = "PackageVulnerabilities.HistoryRetention",
                         .removedServer = section.RemovedServerRetention};
  if (section.EmailHistoryRetention.Value().count() != 0 &&
      section.HistoryRetention == kDefaultHistoryRetention) {
    out.history = section.EmailHistoryRetention;
    out.historySetting = "PackageVulnerabilities.EmailHistoryRetention";
  }
  if (out.removedServer == kDefaultRemovedServerRetention && out.history < kDefaultRemovedServerRetention) {
    out.removedServer = out.history;
  }
  return out;
}

// Whole numbers of days print as days, and anything else prints in the Duration's own form: 48h
// gives 2d, 36h gives 36h0m0s, and zero gives 0d.
std::string formatRetention(Duration retention) {
  constexpr std::chrono::nanoseconds kDay = std::chrono::hours(24);
  if (retention.Value() % kDay == std::chrono::nanoseconds(0)) {
    return fmt::format("{}d", retention.Value() / kDay);
  }
  return retention.String();
}

core::Status validatePackageVulnerabilitiesEmail(const Configuration& config) {
  const PackageVulnerabilitiesConfig& section = config.PackageVulnerabilities;
  if (!section.EmailDetailLevel.IsValid()) {
    return core::fail(
        "PackageVulnerabilities.EmailDetailLevel must be one of 'minimal' or 'verbose', got '{}'",
        section.EmailDetailLevel.value);
  }
  const EffectiveRetention retention = effectiveRetention(section);
  // The error names whichever setting supplied the history, so a negative deprecated value is
  // reported under EmailHistoryRetention.
  CORE_TRY(positive(retention.history, retention.historySetting));
  // A removed-server retention of zero passes; only negative values and values longer than the
  // history fail.
  if (retention.removedServer.Value().count() < 0) {
    return core::fail("PackageVulnerabilities.RemovedServerRetention must not be negative");
  }
  if (retention.removedServer > retention.history) {
    return core::fail("PackageVulnerabilities.RemovedServerRetention ({}) must not be longer than {} ({})",
                      formatRetention(retention.removedServer), retention.historySetting,
                      formatRetention(retention.history));
  }
  return {};
}

core::Status CheckEmailSettings(const Configuration& config) {
  CORE_TRY(validateMail(config));
  return validatePackageVulnerabilitiesEmail(config);
}

bool UnsafeTextRune(char32_t rune) {
  switch (u_charType(static_cast<UChar32>(rune))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: return false;
  }
}

core::Result<std::string> BareRecipientAddress(std::string_view text) {
  CORE_ASSIGN_OR_RETURN(mailaddress::Address parsed, mailaddress::Parse(text));
  const std::string& bare = parsed.Address;
  if (bare.size() > kMaxAddressBytes) {
    return core::fail("the address is {} bytes, and the limit is {} bytes", bare.size(), kMaxAddressBytes);
  }
  // Each decoded code point is checked. Bytes that do not decode are not classified, and the scan
  // moves past them by rune.size.
  for (std::string_view rest = bare; !rest.empty();) {
    const core::Rune rune = core::decode_rune(rest);
    if (rune.valid && UnsafeTextRune(rune.value)) {
      return core::fail("the address has the character U+{:04X}, which can change how a line of text shows",
                        static_cast<std::uint32_t>(rune.value));
    }
    rest.remove_prefix(static_cast<std::size_t>(rune.size));
  }
  if (auto again = mailaddress::Parse(bare); !again) {
    return core::fail(
        core::wrapf(again.error(), "the bare address '{}' does not parse again: {}", bare, again.error()));
  }
  return bare;
}

// Any difference from the bare address, including a display name or text that does not parse,
// gives the same ErrNotBareAddress. Only after that is every byte checked to be below 0x80.
core::Status CheckUserEmail(std::string_view text) {
  auto bare = BareRecipientAddress(text);
  if (!bare || *bare != text) {
    return core::fail(ErrNotBareAddress());
  }
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return core::fail(ErrNonASCII());
  }
  return {};
}

std::vector<std::string> RecipientAddresses(const std::vector<std::string>& entries,
                                            const OnInvalidAddress& on_invalid) {
  std::vector<std::string> kept;
  std::set<std::string, std::less<>> seen;
  for (const std::string& entry : entries) {
    const std::string trimmed(core::trim_space(entry));
    if (trimmed.empty()) {
      continue;
    }
    auto bare = BareRecipientAddress(trimmed);
    if (!bare) {
      // Invalid entries are reported with their trimmed text and then dropped; the callback is
      // optional.
      if (on_invalid) {
        on_invalid(trimmed, bare.error());
      }
      continue;
    }
    if (seen.insert(core::to_lower(*bare)).second) {
      kept.push_back(*std::move(bare));
    }
  }
  return kept;
}

std::vector<std::string> validPackageRequestReviewerAddresses(const Configuration& config,
                                                              const OnInvalidAddress& on_invalid) {
  std::vector<std::string> valid;
  // Entries are deduplicated before the stricter CheckUserEmail runs. on_invalid can fire from
  // either stage, but only once for each failing entry.
  for (std::string& address : RecipientAddresses(config.Server.PackageRequestReviewerEmail, on_invalid)) {
    if (auto checked = CheckUserEmail(address); !checked) {
      if (on_invalid) {
        on_invalid(address, checked.error());
      }
      continue;
    }
    valid.push_back(std::move(address));
  }
  return valid;
}

std::vector<std::string> PackageRequestReviewerAddresses(
    const Configuration& config, const OnInvalidAddress& on_invalid,
    const std::function<void(std::size_t)>& on_too_many) {
  std::vector<std::string> addresses = validPackageRequestReviewerAddresses(config, on_invalid);
  // The count is taken after invalid and duplicate entries are dropped, and the first 50 in list
  // order are kept.
  if (addresses.size() > kMaxRecipients) {
    if (on_too_many) {
      on_too_many(addresses.size());
    }
    addresses.resize(kMaxRecipients);
  }
  return addresses;
}

void WarnPackageRequestReviewers(const Configuration& config) {
  const slog::Logger logger = slog::Default();
  // The address list is thrown away; only the warnings from the two callbacks matter.
  static_cast<void>(PackageRequestReviewerAddresses(
      config,
      [&](const std::string& entry, const core::Error& err) {
        logger.Warn("Server.PackageRequestReviewerEmail is not a valid email address; skipping it", "value",
                    entry, "error", err.message());
      },
      [&](std::size_t count) {
        logger.Warn(
            "Server.PackageRequestReviewerEmail lists too many addresses; emailing only the first ones",
            "count", static_cast<std::int64_t>(count), "limit", static_cast<std::int64_t>(kMaxRecipients));
      }));
}

core::Status validatePackageRequestReviewers(const Configuration& config) {
  const CheckedList reviewers = firstInvalid(
      "Server.PackageRequestReviewerEmail",
      [&](const OnInvalidAddress& cb) { return validPackageRequestReviewerAddresses(config, cb); });
  // The first invalid entry takes precedence over an over-long list. Unlike
  // PackageRequestReviewerAddresses, more than 50 valid addresses is an error here rather than a
  // truncation.
  if (reviewers.firstInvalid) {
    return core::fail(*reviewers.firstInvalid);
  }
  if (reviewers.addresses.size() > kMaxRecipients) {
    return core::fail("Server.PackageRequestReviewerEmail lists {} addresses, and the limit is {}",
                      reviewers.addresses.size(), kMaxRecipients);
  }
  return {};
}

core::Result<std::vector<std::string>> SummarySeedAddresses(const Configuration& config) {
  CheckedList recipients =
      firstInvalid("PackageVulnerabilities.SummaryRecipient", [&](const OnInvalidAddress& cb) {
        return RecipientAddresses(config.PackageVulnerabilities.SummaryRecipient, cb);
      });
  if (recipients.firstInvalid) {
    return core::fail(*recipients.firstInvalid);
  }
  if (recipients.addresses.size() > kMaxRecipients) {
    return core::fail(
        "PackageVulnerabilities.SummaryRecipient lists {} addresses, and the summary list holds at most {}",
        recipients.addresses.size(), kMaxRecipients);
  }
  return std::move(recipients.addresses);
}

core::Result<cron::Schedule> ParseSummarySchedule(std::string_view text) {
  // A zone prefix alone would leave no fields, so some space must be followed by a non-space
  // character. "TZ=UTC" and "CRON_TZ=UTC  " fail, while "TZ=UTC 0 9 * * 1" passes.
  if (text.starts_with("CRON_TZ=") || text.starts_with("TZ=")) {
    bool has_fields = false;
    for (std::size_t space = text.find(' '); space != std::string_view::npos;
         space = text.find(' ', space + 1)) {
      if (space + 1 < text.size() && !core::is_space(static_cast<unsigned char>(text[space + 1]))) {
        has_fields = true;
        break;
      }
    }
    if (!has_fields) {
      return core::fail(
          "PackageVulnerabilities.SummarySchedule '{}' is not a valid crontab string: timezone prefix "
          "requires "
          "schedule fields",
          text);
    }
  }
  auto schedule = cron::ParseStandard(text);
  if (!schedule) {
    return core::fail(core::wrapf(
        schedule.error(), "PackageVulnerabilities.SummarySchedule '{}' is not a valid crontab string: {}",
        text, schedule.error()));
  }
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Parsing alone is not enough: 0 0 30 2 * parses but has no next run from the current time in
  // epoch seconds.
  if (!schedule->Next(now.count())) {
    return core::fail("PackageVulnerabilities.SummarySchedule '{}' never fires", text);
  }
  return schedule;
}

core::Status validatePackageVulnerabilitiesSummary(const Configuration& config) {
  // Recipients are checked before the schedule, so a bad recipient hides a bad schedule.
  CORE_TRY(SummarySeedAddresses(config));
  CORE_TRY(ParseSummarySchedule(config.PackageVulnerabilities.SummarySchedule));
  return {};
}

core::Status validatePackageVulnerabilities(const Configuration& config) {
  if (auto instances = ValidatePackageVulnerabilitiesInstances(config.PackageVulnerabilitiesInstance,
                                                               config.KavelProductTrust);
      !instances) {
    return core::fail(core::wrapf(instances.error(),
                                  "the PackageVulnerabilities configuration failed validation: {}",
                                  instances.error()));
  }
  // Instance validation always runs; the check-in settings are checked only when at least one
  // instance is configured.
  if (config.PackageVulnerabilitiesInstance.empty()) {
    return {};
  }
  if (auto checkin = ValidatePackageVulnerabilitiesCheckin(config.PackageVulnerabilities); !checkin) {
    return core::fail(core::wrapf(
        checkin.error(), "the PackageVulnerabilities configuration failed validation: {}", checkin.error()));
  }
  return {};
}

// The list is moved out and cleared so the reread fills an empty list instead of adding to the old
// entries. On failure, the old entries replace whatever the reread added; on success, the reread's
// list stays.
core::Status reloadList(std::vector<std::string>& list, const Reread& reread) {
  std::vector<std::string> kept = std::move(list);
  list.clear();
  auto result = reread();
  if (!result) {
    list = std::move(kept);
  }
  return result;
}

core::Status reloadMailAlertRecipients(Configuration& config, const Reread& reread) {
  return reloadList(config.Mail.AlertRecipient, reread);
}

core::Status reloadPackageRequestReviewers(Configuration& config, const Reread& reread) {
  return reloadList(config.Server.PackageRequestReviewerEmail, reread);
}

core::Status reloadPackageVulnerabilitiesSummaryRecipients(Configuration& config, const Reread& reread) {
  return reloadList(config.PackageVulnerabilities.SummaryRecipient, reread);
}

}  // namespace config
