/*
 * Feeds each file of the seed corpus to the libFuzzer entry point declared below, whose definition
 * comes from the fuzz target, and expects 0 back for every input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Runs the fuzz target over its seed corpus, so every build checks it without libFuzzer.
TEST(DepsFuzzCorpus, EveryInputIsHandled) {
  const std::filesystem::path corpus = std::filesystem::path("testdata") / "fuzz-corpus";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << "run from the module directory";
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
        << entry.path();
    ++inputs;
  }
  // Without this check, an empty corpus directory would pass with nothing tested.
  EXPECT_GT(inputs, 0);
}

}  // namespace
