/*
 * Builds the key descriptors for three settings sections: package-vulnerability reporting,
 * outgoing mail and the SMTP connection. Each function builds its descriptor once, in a
 * function-local static, and returns a reference to it, so every call gets the same object. Each
 * descriptor lists every field of its struct, in the order the struct declares them. Each key
 * pairs a field with its help text and a set of flags joined with `|`. Only the two vector-valued
 * recipient keys also set an `.Ini` name, which is the same as their field name.
 */
#include "config/mail_config.hpp"

#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"

namespace config {

// Gives the descriptor of the PackageVulnerabilities section; its 24 keys match the 24 fields of
// PackageVulnerabilitiesConfig.
const gcfgenv::StructDesc& packageVulnerabilitiesConfigDesc() {
  using Section = PackageVulnerabilitiesConfig;
  // The static is built on the first call only, and C++ makes that first build thread-safe; later
  // calls reuse it.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "PackageVulnerabilitiesConfig",
      {
          CONFIG_KEY(CheckinInterval,
                     "how often a push instance checks in; three missed intervals mark it missed", kInternal),
          CONFIG_KEY(ReportInterval, "time after the last report before a new one is asked for", kInternal),
          CONFIG_KEY(ReportLease, "time the told instance has to create or renew its report", kInternal),
          CONFIG_KEY(ReportIdleTimeout, "longest gap between pages of a pushed report", kInternal),
          CONFIG_KEY(ReportMaxAge, "longest life of a pushed report", kInternal),
          CONFIG_KEY(CommitMaxDuration, "longest total apply time of a report", kInternal),
          CONFIG_KEY(MaxPageBytes, "largest uncompressed report page, at most 8388608", kInternal),
          CONFIG_KEY(MaxPageLines, "most lines of one page", kInternal),
          CONFIG_KEY(MaxLineBytes, "largest line, at most MaxPageBytes", kInternal),
          CONFIG_KEY(CommitConcurrency, "reports ingested at once across the cluster", kInternal | kHup),
          CONFIG_KEY(CommitBatchRows, "rows written per transaction of a commit", kInternal | kHup),
          CONFIG_KEY(CommitBatchPause, "least pause after a full batch (SQLite)", kInternal | kHup),
          CONFIG_KEY(CommitMaxRows, "most rows a report may declare", kInternal | kHup),
          CONFIG_KEY(MaxStagedBytes, "most staged page bytes of one push server", kInternal | kHup),
          CONFIG_KEY(EmailEnabled, "allow vulnerability e-mail", kHup | kExperimental),
          CONFIG_KEY(EmailDetailLevel, "\"minimal\" or \"verbose\"", kHup | kExperimental),
          CONFIG_KEY(HistoryRetention, "how long the history is kept", kHup | kExperimental),
          CONFIG_KEY(RemovedServerRetention, "how long a removed server's data is kept", kHup | kExperimental),
          CONFIG_KEY(EmailHistoryRetention, "deprecated", kInternal | kHup),
          CONFIG_KEY(SummaryRecipient, "addresses added once to the summary list", kHup | kExperimental)
              .Ini("SummaryRecipient"),
          CONFIG_KEY(SummarySchedule, "crontab schedule of the summary", kHup | kExperimental),
          CONFIG_KEY(SummarySendWhenEmpty, "send the summary also when nothing is affected", kHup | kExperimental),
          CONFIG_KEY(SummaryCheckInterval, "how often the summary scheduler checks", kInternal),
          CONFIG_KEY(MaxDatasetRows, "most rows of the insights dataset; 0 or less: no limit", kInternal | kHup),
      });
  // The reference points at a function-local static, so it stays valid until the program ends.
  return desc;
}

// Gives the descriptor of the Mail section; its 13 keys cover every field of MailConfig.
const gcfgenv::StructDesc& mailConfigDesc() {
  using Section = MailConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "MailConfig",
      {
          CONFIG_KEY(Provider, "\"none\", \"smtp\", \"sendmail\" or \"file\"", kHup),
          CONFIG_KEY(SenderEmail, "From address; required unless the provider is \"none\"", kHup),
          CONFIG_KEY(SenderDisplayName, "display name of the sender", kHup),
          CONFIG_KEY(ReplyTo, "Reply-To address; empty: no header", kHup),
          CONFIG_KEY(SubjectPrefix, "text added before every subject", kHup),
          CONFIG_KEY(SendTimeout, "limit of each delivery step", kHup),
          CONFIG_KEY(MaxAttempts, "delivery attempts of one message", kHup),
          CONFIG_KEY(SentRetention, "how long a sent message's record is kept", kHup),
          CONFIG_KEY(FailedRetention, "how long a failed message's record is kept", kHup),
          CONFIG_KEY(MaxPerTick, "messages claimed at once", kInternal | kHup),
          CONFIG_KEY(MaxPerMinute, "messages sent per minute", kInternal | kHup),
          CONFIG_KEY(MaxPerConnection, "messages per SMTP connection", kInternal | kHup),
          CONFIG_KEY(AlertRecipient, "addresses of the vulnerability change digest", kInternal | kHup)
              .Ini("AlertRecipient"),
      });
  // The same static is returned on every call.
  return desc;
}

// Gives the descriptor of the SMTP section; its 7 keys cover every field of SMTPConfig, and each
// is flagged kHup alone.
const gcfgenv::StructDesc& smtpConfigDesc() {
  using Section = SMTPConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "SMTPConfig",
      {
          CONFIG_KEY(Host, "SMTP server; required with the \"smtp\" provider", kHup),
          CONFIG_KEY(Port, "SMTP port", kHup),
          CONFIG_KEY(SSL, "implicit TLS", kHup),
          CONFIG_KEY(StartTLS, "\"required\", \"detect\" or \"never\"", kHup),
          CONFIG_KEY(User, "SMTP user; empty: no authentication", kHup),
          CONFIG_KEY(Password, "SMTP password", kHup),
          CONFIG_KEY(ClientAddress, "name given in HELO or EHLO; empty: the host name", kHup),
      });
  // The same static is returned on every call.
  return desc;
}

}  // namespace config
