// Runs a module's fuzz target over its seed corpus, so that every build checks
// the inputs fuzzing found worth keeping (the crashes it found among them, once
// fixed). Built into the module's test by zelv_fuzz_target.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "module_source_dir.hpp"
#include "testsupport/files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzCorpus, EveryInputIsHandled) {
  const std::filesystem::path corpus =
      std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata" / "fuzz-corpus";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string bytes = testsupport::ReadFile(entry.path());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
        << entry.path();
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
