#include "vulns/work/ecosystem.hpp"

#include <gtest/gtest.h>

namespace work {
namespace {

TEST(Ecosystem, OnlyUnsupportedIsUnsupported) {
  EXPECT_EQ(Ecosystem("pypi").Name(), "pypi");
  for (const char* name : {"cran", "bioconductor", "pypi", "openvsx", ""}) {
    EXPECT_TRUE(Ecosystem(name).Supported()) << name;
  }
  EXPECT_FALSE(Ecosystem("unsupported").Supported());
}

}  // namespace
}  // namespace work
