#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace config {

// The outputs of a logger, opened from a comma-separated setting: "STDOUT",
// "STDERR" (exactly so, after trimming) or a file, appended to and created
// with mode 0600.
class LogOutputs {
 public:
  LogOutputs() = default;
  ~LogOutputs();
  LogOutputs(const LogOutputs&) = delete;
  LogOutputs& operator=(const LogOutputs&) = delete;

  // Opens one output by name.
  core::Status Open(const std::string& name);
  bool Empty() const { return fds_.empty(); }
  // The names of the open outputs in order.
  const std::vector<std::string>& Names() const { return names_; }
  // One stream writing each flushed chunk to every output in order, through a
  // 4096-byte buffer; a failing output keeps the chunk from the later ones.
  // Owns the files from now on.
  std::shared_ptr<std::ostream> Join();

 private:
  std::vector<int> fds_;
  std::vector<bool> owned_;
  std::vector<std::string> names_;
};

// The trimmed parts of a comma-separated setting, empty ones left out.
std::vector<std::string> splitOutputs(const std::string& setting);

}  // namespace config
