/*
 * Tests the mail checks mostly through tables and the public entry points. mailConfig gives each
 * case a default configuration already valid for smtp, with a sender and a host, then applies the
 * case's edit, so each case breaks or relaxes one rule. The other tests cover the retention rules,
 * bare addresses, recipient lists, reviewer limits and the warnings they log, summary schedules,
 * and the reload helpers.
 */
#include "config/mail_checks.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "internal/mail_checks.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using Edit = std::function<void(Configuration&)>;

Configuration mailConfig(const Edit& edit) {
  Configuration config = NewDefaultConfiguration();
  config.Mail.Provider.value = "smtp";
  config.Mail.SenderEmail = "wendry@example.com";
  config.SMTP.Host = "smtp.example.com";
  // The edit runs last, so it can undo any of the base settings.
  edit(config);
  return config;
}

TEST(CheckEmailSettingsTest, MailAndSmtpRules) {
  struct Case {
    const char* name;
    Edit edit;
    const char* error;  // empty: valid
  };
  // Expected errors are matched as substrings, so a case can quote only the start of a long
  // message. "Pigeon" appears as 'pigeon' in the error, so UnmarshalText stores the value in lower
  // case, and "SMTP" is accepted.
  const std::vector<Case> cases = {
      {"valid smtp", [](Configuration&) {}, ""},
      {"provider", [](Configuration& c) { ASSERT_OK(c.Mail.Provider.UnmarshalText("Pigeon")); },
       "Mail.Provider must be one of 'none', 'smtp', 'sendmail', or 'file', got 'pigeon'"},
      {"provider in capitals", [](Configuration& c) { ASSERT_OK(c.Mail.Provider.UnmarshalText("SMTP")); },
       ""},
      {"sent retention", [](Configuration& c) { c.Mail.SentRetention = Duration(); },
       "Mail.SentRetention must be greater than zero"},
      {"none skips the rest",
       [](Configuration& c) {
         // With provider none, validation returns after the retention checks, so an empty sender
         // and a zero timeout pass.
         c.Mail.Provider.value = "none";
         c.Mail.SenderEmail.clear();
         c.Mail.SendTimeout = Duration();
       },
       ""},
      {"file needs a sender",
       [](Configuration& c) {
         // The same empty sender fails for file, which is checked like any provider that sends
         // mail.
         c.Mail.Provider.value = "file";
         c.Mail.SenderEmail.clear();
         c.Mail.SendTimeout = Duration();
       },
       "Mail.SenderEmail is required when Mail.Provider is not 'none'"},
      {"sender with a name", [](Configuration& c) { c.Mail.SenderEmail = "Wendry <wendry@example.com>"; },
       "Mail.SenderEmail must be one email address with no display name, got 'Wendry <wendry@example.com>'"},
      {"sender with spaces", [](Configuration& c) { c.Mail.SenderEmail = " wendry@example.com"; },
       "Mail.SenderEmail must be one email address with no display name"},
      {"reply-to with a name", [](Configuration& c) { c.Mail.ReplyTo = "Desk <desk@example.com>"; }, ""},
      {"reply-to", [](Configuration& c) { c.Mail.ReplyTo = "desk"; },
       "Mail.ReplyTo must be one email address, got 'desk': mail: missing @"},
      {"attempts", [](Configuration& c) { c.Mail.MaxAttempts = 0; },
       "Mail.MaxAttempts must be greater than zero"},
      {"per connection", [](Configuration& c) { c.Mail.MaxPerConnection = 0; },
       "Mail.MaxPerConnection must be greater than zero"},
      {"sendmail needs no host",
       [](Configuration& c) {
         // sendmail returns before the SMTP checks, so an empty host passes.
         c.Mail.Provider.value = "sendmail";
         c.SMTP.Host.clear();
       },
       ""},
      {"host", [](Configuration& c) { c.SMTP.Host.clear(); },
       "SMTP.Host is required when Mail.Provider is 'smtp'"},
      {"port 0", [](Configuration& c) { c.SMTP.Port = 0; }, "SMTP.Port must be between 1 and 65535, got 0"},
      {"port 65536", [](Configuration& c) { c.SMTP.Port = 65536; },
       "SMTP.Port must be between 1 and 65535, got 65536"},
      {"port 1", [](Configuration& c) { c.SMTP.Port = 1; }, ""},
      {"port 65535", [](Configuration& c) { c.SMTP.Port = 65535; }, ""},
      {"starttls always", [](Configuration& c) { ASSERT_OK(c.SMTP.StartTLS.UnmarshalText("Always")); }, ""},
      {"starttls", [](Configuration& c) { ASSERT_OK(c.SMTP.StartTLS.UnmarshalText("sometimes")); },
       "SMTP.StartTLS must be one of 'required', 'detect', or 'never', got 'sometimes'"},
      {"login over detect",
       [](Configuration& c) {
         // A login over detect without SSL is refused; the next case adds SSL and passes.
         c.SMTP.User = "mailer";
         c.SMTP.StartTLS.value = "detect";
       },
       "SMTP.User is set but SMTP.StartTLS is not 'required' and SMTP.SSL is false"},
      {"login over detect with SSL",
       [](Configuration& c) {
         c.SMTP.User = "mailer";
         c.SMTP.StartTLS.value = "detect";
         c.SMTP.SSL = true;
       },
       ""},
      {"detail level", [](Configuration& c) { c.PackageVulnerabilities.EmailDetailLevel.value = "chatty"; },
       "PackageVulnerabilities.EmailDetailLevel must be one of 'minimal' or 'verbose', got 'chatty'"},
      {"removed retention follows a short history",
       [](Configuration& c) { c.PackageVulnerabilities.HistoryRetention = Hours(12); }, ""},
      {"removed retention too long",
       [](Configuration& c) {
         // A one-day history with a two-day removal: formatRetention prints both as whole days, 2d
         // and 1d.
         c.PackageVulnerabilities.HistoryRetention = Days(1);
         c.PackageVulnerabilities.RemovedServerRetention = Days(2);
       },
       "PackageVulnerabilities.RemovedServerRetention (2d) must not be longer than "
       "PackageVulnerabilities.HistoryRetention (1d)"},
      {"negative removed retention",
       [](Configuration& c) { c.PackageVulnerabilities.RemovedServerRetention = Hours(-1); },
       "PackageVulnerabilities.RemovedServerRetention must not be negative"},
      {"deprecated history in effect",
       [](Configuration& c) { c.PackageVulnerabilities.EmailHistoryRetention = Hours(-1); },
       "PackageVulnerabilities.EmailHistoryRetention must be greater than zero"},
      {"deprecated history ignored",
       [](Configuration& c) {
         // HistoryRetention differs from its default, so the negative deprecated value is ignored.
         // In the case before, HistoryRetention is at its default, so the same value fails under
         // the deprecated name.
         c.PackageVulnerabilities.HistoryRetention = Days(30);
         c.PackageVulnerabilities.EmailHistoryRetention = Hours(-1);
       },
       ""},
  };
  for (const Case& c : cases) {
    const Configuration config = mailConfig(c.edit);
    if (*c.error == '\0') {
      EXPECT_OK(CheckEmailSettings(config)) << c.name;
    } else {
      EXPECT_THAT(CheckEmailSettings(config), IsErrorWith(HasSubstr(c.error))) << c.name;
    }
  }
}

TEST(EffectiveRetentionTest, DeprecatedSettingStandsInAtTheDefaultOnly) {
  PackageVulnerabilitiesConfig section;
  section.EmailHistoryRetention = Days(10);
  EXPECT_EQ(effectiveRetention(section).history, Days(10));
  // Moving HistoryRetention away from its default makes the deprecated value stop counting.
  section.HistoryRetention = Days(30);
  EXPECT_EQ(effectiveRetention(section).history, Days(30));
  // 36 hours is not a whole number of days, so it prints in Duration form; 48 hours and zero are
  // whole days.
  EXPECT_EQ(formatRetention(Hours(36)), "36h0m0s");
  EXPECT_EQ(formatRetention(Hours(48)), "2d");
  EXPECT_EQ(formatRetention(Duration()), "0d");
}

TEST(AddressRulesTest, BareAddressesAndTheirRefusals) {
  EXPECT_THAT(BareRecipientAddress("Ops <ops@example.com>"), IsOkAndHolds("ops@example.com"));
  // 243 bytes of local part plus the 12 bytes of @example.com make 255, one over the limit; 242
  // gives exactly 254 and passes.
  EXPECT_THAT(BareRecipientAddress(std::string(243, 'a') + "@example.com"),
              IsErrorWith("the address is 255 bytes, and the limit is 254 bytes"));
  EXPECT_OK(BareRecipientAddress(std::string(242, 'a') + "@example.com"));
  // A right-to-left override inside a quoted local part.
  EXPECT_THAT(BareRecipientAddress("\"a\xe2\x80\xae\"@example.com"),
              IsErrorWith("the address has the character U+202E, which can change how a line of text shows"));
  EXPECT_THAT(BareRecipientAddress("\"a b\"@example.com"),
              IsErrorWith(HasSubstr("the bare address 'a b@example.com' does not parse again: mail:")));

  EXPECT_OK(CheckUserEmail("ops@example.com"));
  // A display name makes the bare address differ from the text, and text that does not parse gets
  // the same error.
  EXPECT_THAT(CheckUserEmail("Ops <ops@example.com>"), IsError(ErrNotBareAddress()));
  EXPECT_THAT(CheckUserEmail("not an address"), IsError(ErrNotBareAddress()));
  // The local part holds bytes at or above 0x80, so this is a bare address but not ASCII.
  EXPECT_THAT(CheckUserEmail("j\xc3\xb6rg@example.com"), IsError(ErrNonASCII()));

  EXPECT_TRUE(UnsafeTextRune(U'\n'));
  EXPECT_TRUE(UnsafeTextRune(U'\u200B'));  // zero width space, Cf
  EXPECT_TRUE(UnsafeTextRune(U'\u2028'));
  EXPECT_TRUE(UnsafeTextRune(U'\u2029'));
  // Letters outside ASCII are allowed; only the four categories count.
  EXPECT_FALSE(UnsafeTextRune(U'\u00E9'));
  EXPECT_FALSE(UnsafeTextRune(U' '));
}

TEST(RecipientListsTest, DeduplicateSkipBlanksAndReport) {
  std::vector<std::string> invalid;
  const auto addresses =
      RecipientAddresses({"Ops <Ops@Example.com>", "   ", "ops@example.com", "nope", " dev@example.com "},
                         [&](const std::string& entry, const core::Error&) { invalid.push_back(entry); });
  EXPECT_THAT(addresses, ElementsAre("Ops@Example.com", "dev@example.com"));
  EXPECT_THAT(invalid, ElementsAre("nope"));
}

TEST(RecipientListsTest, ReviewersAreStricterThanSummaryRecipients) {
  Configuration config = NewDefaultConfiguration();
  config.Server.PackageRequestReviewerEmail = {"ok@example.com", "j\xc3\xb6rg@example.com"};
  config.PackageVulnerabilities.SummaryRecipient = {"j\xc3\xb6rg@example.com"};
  // The non-ASCII reviewer is dropped by CheckUserEmail, while the same address is a valid summary
  // recipient, which only needs BareRecipientAddress.
  EXPECT_THAT(PackageRequestReviewerAddresses(config), ElementsAre("ok@example.com"));
  EXPECT_THAT(validatePackageRequestReviewers(config),
              IsErrorWith("Server.PackageRequestReviewerEmail 'j\xc3\xb6rg@example.com' is not a valid email "
                          "address: the email has characters outside ASCII"));
  // The wrapped error still matches ErrNonASCII, so callers can test the cause.
  EXPECT_THAT(validatePackageRequestReviewers(config), IsError(ErrNonASCII()));
  EXPECT_THAT(SummarySeedAddresses(config), IsOkAndHolds(ElementsAre("j\xc3\xb6rg@example.com")));

  config.PackageVulnerabilities.SummaryRecipient = {"x"};
  EXPECT_THAT(
      SummarySeedAddresses(config),
      IsErrorWith(HasSubstr("PackageVulnerabilities.SummaryRecipient 'x' is not a valid email address: ")));
}

TEST(RecipientListsTest, FiftyOneReviewersFailResolutionAndWarnOnReload) {
  Configuration config = NewDefaultConfiguration();
  for (int i = 0; i < 51; ++i) {
    config.Server.PackageRequestReviewerEmail.push_back(fmt::format("r{}@example.com", i));
  }
  // Validation refuses 51 distinct reviewers, while PackageRequestReviewerAddresses truncates the
  // list to 50.
  EXPECT_THAT(validatePackageRequestReviewers(config),
              IsErrorWith("Server.PackageRequestReviewerEmail lists 51 addresses, and the limit is 50"));
  EXPECT_THAT(PackageRequestReviewerAddresses(config), SizeIs(50));

  config.Server.PackageRequestReviewerEmail.push_back("bad");
  slog::testing::CaptureLog log;
  WarnPackageRequestReviewers(config);
  // The invalid entry is reported first, during filtering. The too-many count stays 51 because bad
  // is not counted.
  EXPECT_THAT(
      log.Lines(),
      ElementsAre("WARN Server.PackageRequestReviewerEmail is not a valid email address; skipping it "
                  "value=bad error=mail: missing @ in addr-spec",
                  "WARN Server.PackageRequestReviewerEmail lists too many addresses; emailing only the "
                  "first ones count=51 limit=50"));

  config.PackageVulnerabilities.SummaryRecipient = config.Server.PackageRequestReviewerEmail;
  // Dropping bad leaves the 51 valid addresses, which the summary list refuses.
  config.PackageVulnerabilities.SummaryRecipient.pop_back();
  EXPECT_THAT(
      SummarySeedAddresses(config),
      IsErrorWith("PackageVulnerabilities.SummaryRecipient lists 51 addresses, and the summary list holds "
                  "at most 50"));
}

TEST(SummaryScheduleTest, ZonesDescriptorsAndSchedulesThatNeverFire) {
  EXPECT_OK(ParseSummarySchedule("0 9 * * 1"));
  // A zone prefix followed by five fields passes. A prefix alone, or one followed only by spaces,
  // fails before the cron parser runs.
  EXPECT_OK(ParseSummarySchedule("TZ=Europe/Berlin 0 9 * * 1"));
  EXPECT_THAT(
      ParseSummarySchedule("TZ=Europe/Berlin"),
      IsErrorWith("PackageVulnerabilities.SummarySchedule 'TZ=Europe/Berlin' is not a valid crontab string: "
                  "timezone prefix requires schedule fields"));
  EXPECT_THAT(ParseSummarySchedule("CRON_TZ=UTC  "), IsErrorWith(HasSubstr("timezone prefix requires")));
  // Descriptors such as @weekly are refused by cron::ParseStandard, and its message is wrapped.
  EXPECT_THAT(
      ParseSummarySchedule("@weekly"),
      IsErrorWith(HasSubstr("PackageVulnerabilities.SummarySchedule '@weekly' is not a valid crontab string: "
                            "descriptors")));
  // February 30 parses but never has a next run.
  EXPECT_THAT(ParseSummarySchedule("0 0 30 2 *"),
              IsErrorWith("PackageVulnerabilities.SummarySchedule '0 0 30 2 *' never fires"));

  Configuration config = NewDefaultConfiguration();
  // The default configuration's recipients and schedule are valid; four fields fail in the cron
  // parser.
  EXPECT_OK(validatePackageVulnerabilitiesSummary(config));
  config.PackageVulnerabilities.SummarySchedule = "0 0 * *";
  EXPECT_THAT(validatePackageVulnerabilitiesSummary(config),
              IsErrorWith(HasSubstr("expected exactly 5 fields")));
}

TEST(ReloadListTest, EmptiesForTheRereadAndRestoresOnFailure) {
  Configuration config = NewDefaultConfiguration();
  config.Mail.AlertRecipient = {"a@example.com", "b@example.com"};
  // The reread sees an empty list, and its additions are kept on success.
  ASSERT_OK(reloadMailAlertRecipients(config, [&]() -> core::Status {
    EXPECT_TRUE(config.Mail.AlertRecipient.empty());
    config.Mail.AlertRecipient.push_back("c@example.com");
    return {};
  }));
  EXPECT_THAT(config.Mail.AlertRecipient, ElementsAre("c@example.com"));

  const core::Error broken("broken file");
  // On failure the half-read entry is discarded and the reviewer list returns to its earlier
  // contents, which the test expects to be empty.
  EXPECT_THAT(
      reloadPackageRequestReviewers(config,
                                    [&]() -> core::Status {
                                      config.Server.PackageRequestReviewerEmail.push_back("half@example.com");
                                      return core::fail(broken);
                                    }),
      IsError(broken));
  EXPECT_TRUE(config.Server.PackageRequestReviewerEmail.empty());
}

TEST(ValidatePackageVulnerabilitiesTest, CheckinOnlyWithInstances) {
  Configuration config = NewDefaultConfiguration();
  EXPECT_OK(validatePackageVulnerabilities(config));
}

}  // namespace
}  // namespace config
