#include "slog/line_handlers.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "slog/logger.hpp"

namespace slog {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

TEST(LineHandlersTest, TextLinesHoldBuiltInsThenGroupedAttributes) {
  auto out = std::make_shared<std::ostringstream>();
  const Logger logger(NewTextHandler(out, {.level = [] { return Level::kDebug; }, .add_source = true}));
  logger.WithGroup("req").With("id", 5).Debug("hello world", "path", "/a b");
  logger.Log(Context(), Level{-8}, "below the level");
  ASSERT_TRUE(out->str().ends_with("\n"));
  EXPECT_THAT(out->str().substr(0, out->str().size() - 1), MatchesRegex(R"(time=[^ ]+ level=DEBUG source=[^ ]+line_handlers_test.cpp:[0-9]+ )"
                                       R"(msg="hello world" req.id=5 req.path="/a b")"));
}

TEST(LineHandlersTest, JsonLinesNestGroupsAndApplyTheRewriter) {
  auto out = std::make_shared<std::ostringstream>();
  const HandlerOptions options{.level = {},
                               .add_source = false,
                               .replace_attr = [](const std::vector<std::string>& groups, Attr attr) {
                                 if (attr.key == "secret") {
                                   return Attr{};
                                 }
                                 if (attr.key == "level" && groups.empty()) {
                                   attr.value = StringValue("LOUD");
                                 }
                                 return attr;
                               }};
  const Logger logger(NewJSONHandler(out, options));
  logger.Debug("dropped by level");
  logger.With("a", 1).WithGroup("g").Warn("m", "b", true, "secret", "x", "c", 1.5);
  const nlohmann::json line = nlohmann::json::parse(out->str());
  EXPECT_EQ(line["level"], "LOUD");
  EXPECT_EQ(line["msg"], "m");
  EXPECT_EQ(line["a"], 1);
  EXPECT_EQ(line["g"], nlohmann::json({{"b", true}, {"c", 1.5}}));
  EXPECT_THAT(out->str(), HasSubstr(R"({"time":")"));
}

}  // namespace
}  // namespace slog
