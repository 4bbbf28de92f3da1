#include "hugeheap/hugeheap.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Whether a mapping of the heap carries the huge-page advice ("hg").
bool heapAdvisedHuge() {
  std::ifstream maps("/proc/self/smaps");
  bool in_heap = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.find('-') < line.find(' ') && line.find(':') > line.find(' ')) {
      in_heap = line.ends_with("[heap]");
    } else if (in_heap && line.starts_with("VmFlags:") && line.find(" hg") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(HugeHeap, TheHeapGrowsIntoMemoryAdvisedForHugePages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has no heap to advise";
#endif
  ASSERT_FALSE(heapAdvisedHuge());
  EXPECT_TRUE(hugeheap::Reserve());
  EXPECT_TRUE(heapAdvisedHuge());
}

}  // namespace
