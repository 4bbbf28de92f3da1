#pragma once

// The generated snapshot files that the snapshot-file benchmarks read.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "core/error.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "rsf/synth/synth.hpp"

namespace rsfbench {

// Counts bytes without keeping them.
class CountingSink final : public rsfformat::Sink {
 public:
  core::Status Write(std::string_view bytes) override {
    size_ += static_cast<std::int64_t>(bytes.size());
    return {};
  }
  std::int64_t size() const { return size_; }

 private:
  std::int64_t size_ = 0;
};

// Writes a file of the shape of about `size_mib` MiB (100 weekly snapshots, the
// same seed every time) into the temporary directory; the caller removes it.
// Records are numbered from 0 (see synth).
inline core::Result<std::filesystem::path> GenerateFile(synth::Shape shape, std::int64_t size_mib,
                                                        std::string_view name) {
  synth::Options options{shape, 200, 100, 2026, 1};
  CountingSink sample;
  CORE_TRY(synth::Generate(options, sample));
  options.packages = std::max<std::int64_t>(1, size_mib * (1 << 20) / (sample.size() / options.packages));
  const auto path = std::filesystem::temp_directory_path() / fmt::format("{}-{}.rsf", name, ::getpid());
  CORE_ASSIGN_OR_RETURN(auto sink, rsfformat::FileSink::Create(path));
  CORE_TRY(synth::Generate(options, sink));
  CORE_TRY(sink.Close());
  return path;
}

inline core::Result<std::filesystem::path> GenerateCranFile(std::int64_t size_mib, std::string_view name) {
  return GenerateFile(synth::Shape::kCran, size_mib, name);
}

}  // namespace rsfbench
