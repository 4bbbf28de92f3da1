#include "util/logutil/context_handler.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "util/logutil/human_text_handler.hpp"

namespace logutil {
namespace {

class ContextHandlerTest : public ::testing::Test {
 protected:
  std::string handle(const slog::Handler& handler, const slog::Context& ctx) {
    const slog::Record record{.time = std::chrono::system_clock::now(),
                              .message = "m",
                              .level = slog::Level::kInfo,
                              .source = {},
                              .attrs = {slog::Any("own", 1)}};
    EXPECT_TRUE(handler.Handle(ctx, record).has_value());
    std::string line = out_->str();
    out_->str("");
    return line.substr(line.find(" INFO "));
  }

  std::shared_ptr<std::ostringstream> out_ = std::make_shared<std::ostringstream>();
  std::shared_ptr<const slog::Handler> text_ =
      std::make_shared<HumanTextHandler>([] { return slog::Level::kInfo; }, out_);
  std::shared_ptr<const slog::Handler> handler_ = std::make_shared<ContextHandler>(text_);
};

TEST_F(ContextHandlerTest, AppendsAuthThenAuditAttributes) {
  const slog::Context ctx =
      slog::Context()
          .WithValue(kAuditSlogFields, std::vector<slog::Attr>{slog::Any("action", "get")})
          .WithValue(kAuthSlogFields,
                     std::vector<slog::Attr>{slog::Any("user", "ann"), slog::Any("role", "r")});
  EXPECT_EQ(handle(*handler_, ctx), " INFO m own: \"1\" user: \"ann\" role: \"r\" action: \"get\"\n");
}

TEST_F(ContextHandlerTest, IgnoresOtherKeysAndOtherTypes) {
  const slog::Context ctx =
      slog::Context()
          .WithValue(std::string_view("auth_slog_fields"), std::vector<slog::Attr>{slog::Any("user", "ann")})
          .WithValue(kAuditSlogFields, std::string("not a list"));
  EXPECT_EQ(handle(*handler_, ctx), " INFO m own: \"1\"\n");
}

TEST_F(ContextHandlerTest, DerivedHandlersAreTheWrappedOnes) {
  const slog::Context ctx =
      slog::Context().WithValue(kAuthSlogFields, std::vector<slog::Attr>{slog::Any("user", "ann")});
  const auto derived = handler_->WithAttrs({slog::Any("a", 1)});
  EXPECT_EQ(handle(*derived, ctx), " INFO m a: \"1\" own: \"1\"\n")
      << "the context's lists are no longer added";
  EXPECT_EQ(handler_->WithGroup(""), text_);
}

}  // namespace
}  // namespace logutil
