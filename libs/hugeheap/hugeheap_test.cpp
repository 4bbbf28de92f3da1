#include "hugeheap/hugeheap.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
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

// Whether the mapping that holds `address` carries the huge-page advice.
bool advisedHuge(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/smaps");
  bool holds = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.find('-') < line.find(' ') && line.find(':') > line.find(' ')) {
      std::uintptr_t from = 0;
      std::uintptr_t to = 0;
      char dash = 0;
      std::istringstream(line) >> std::hex >> from >> dash >> to;
      holds = from <= at && at < to;
    } else if (holds && line.starts_with("VmFlags:")) {
      return line.find(" hg") != std::string::npos;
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
  // What the heap serves from then on lies in the advised memory, but for a
  // lead of 128 KiB: not in the rest of the huge page the heap had reached.
  const std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(std::size_t{1} << 20)),
                                                          &std::free);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(advisedHuge(block.get() + (std::size_t{128} << 10)));
}

}  // namespace
