#include "api/apitypes/error_codes.hpp"

#include <gtest/gtest.h>

namespace apitypes {
namespace {

TEST(ErrorCodesTest, CodesMapToStatusAndMessage) {
  Init();
  EXPECT_EQ(Lookup(69), (ApiError{503, "The state of this repository could not be brought up to date. Please try again."}));
  EXPECT_EQ(Lookup(0), (ApiError{500, "An internal failure occurred."}));
  EXPECT_EQ(Lookup(64), (ApiError{503, "Vulnerability scanning is turned off ([Vulnerabilities] Enabled = false)."}));
  int known = 0;
  for (ApiErrorCode code = -1; code <= 80; ++code) {
    known += Lookup(code).has_value() ? 1 : 0;
  }
  EXPECT_EQ(known, 65);
  for (const ApiErrorCode missing : {27, 43, 52, 55, 71}) {
    EXPECT_FALSE(Lookup(missing).has_value()) << missing;
  }
}

}  // namespace
}  // namespace apitypes
