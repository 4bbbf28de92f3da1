#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/testing/run_program.hpp"

// How the end-to-end tests of the validate commands run them, and the changed
// copies of a destination they run them on.
namespace cmd::testing {

// `validate <source> --destination <destination> --zelv-version <server version>`
// followed by `extra`.
inline testsupport::Outcome RunValidate(const std::string& source, const std::filesystem::path& destination,
                                        const std::filesystem::path& tmp, std::vector<std::string> extra = {},
                                        std::string server_version = "2026.11.0") {
  std::vector<std::string> args = {"validate",           source,           "--destination",
                                   destination.string(), "--zelv-version", std::move(server_version)};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProgram(std::move(args), tmp);
}

// Replaces `copy` by a copy of `original` and changes it with `mutate`, which
// gets the copy's root; returns the copy.
inline std::filesystem::path MutatedCopy(
    const std::filesystem::path& original, const std::filesystem::path& copy,
    const std::function<void(const std::filesystem::path& root)>& mutate) {
  std::filesystem::remove_all(copy);
  std::filesystem::copy(original, copy, std::filesystem::copy_options::recursive);
  mutate(copy);
  return copy;
}

}  // namespace cmd::testing
