#include "mailaddress/address.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace mailaddress {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::StartsWith;

// Cases drawn from the mailbox grammar of RFC 5322 section 3.4 (and 3.2 for
// its tokens): what is accepted, with the display name and address read.
TEST(AddressTest, AcceptedMailboxes) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
  };
  for (const Case& c : {
           Case{"user@example.com", "", "user@example.com"},
           Case{"  user@example.com  ", "", "user@example.com"},
           Case{"first.last@sub.example.com", "", "first.last@sub.example.com"},
           Case{"!#$%&'*+-/=?^_`{|}~@example.com", "", "!#$%&'*+-/=?^_`{|}~@example.com"},
           Case{"\"john doe\"@example.com", "", "john doe@example.com"},
           Case{"\"a\\\"b\"@example.com", "", "a\"b@example.com"},
           Case{"user@[192.0.2.1]", "", "user@[192.0.2.1]"},
           Case{"user(comment)@example.com", "", "user@example.com"},
           Case{"user@example.com (nested (comment))", "", "user@example.com"},
           Case{"John Doe <john@example.com>", "John Doe", "john@example.com"},
           Case{"<john@example.com>", "", "john@example.com"},
           Case{"\"Doe, John\" <john@example.com>", "Doe, John", "john@example.com"},
           Case{"John Q. Public <jqp@example.com>", "John Q. Public", "jqp@example.com"},
           Case{"John\r\n Doe <john@example.com>", "John Doe", "john@example.com"},
           Case{"J\xc3\xb6rg <j\xc3\xb6rg@example.com>", "J\xc3\xb6rg", "j\xc3\xb6rg@example.com"},
       }) {
    auto parsed = Parse(c.text);
    ASSERT_OK(parsed) << c.text;
    EXPECT_EQ(parsed->Name, c.name) << c.text;
    EXPECT_EQ(parsed->Address, c.address) << c.text;
  }
}

TEST(AddressTest, RefusedTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           Case{"", "mail: no address"},
           Case{"   ", "mail: no address"},
           Case{"example.com", "mail: missing @"},
           Case{"user@", "mail: invalid domain"},
           Case{"@example.com", "mail: invalid local part"},
           Case{".user@example.com", "mail: invalid local part"},
           Case{"us..er@example.com", "mail: invalid local part"},
           Case{"user.@example.com", "mail: invalid local part"},
           Case{"user@example..com", "mail: invalid domain"},
           Case{"a@b@c", "mail: expected a single address"},
           Case{"John Doe", "mail: missing @"},
           Case{"John Doe <>", "mail: invalid local part"},
           Case{"John <john@example.com", "mail: unclosed angle-addr"},
           Case{"a@example.com, b@example.com", "mail: expected a single address"},
           Case{"John <john@example.com> trailing", "mail: expected a single address"},
           Case{"\"unclosed@example.com", "mail: unclosed quoted string"},
           Case{"user@example.com (open", "mail: unclosed comment"},
           Case{"user@[1.2.3.4", "mail: unclosed domain literal"},
           Case{"user\n@example.com", "mail: line break not followed"},
           Case{"group: a@example.com;", "mail: missing @"},
           Case{"us\xff"
                "er@example.com",
                "mail: address is not valid UTF-8"},
       }) {
    EXPECT_THAT(Parse(c.text), IsErrorWith(StartsWith(c.message))) << c.text;
  }
  EXPECT_THAT(Parse(std::string(100, '(') + "a@b"),
              IsErrorWith(StartsWith("mail: comments nested too deeply")));
}

}  // namespace
}  // namespace mailaddress
