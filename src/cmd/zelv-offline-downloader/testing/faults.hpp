#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"
#include "testsupport/testsupport.hpp"

// What the end-to-end tests do to the program: a service that sends damaged
// bodies, a destination whose file system refuses its writes.
namespace cmd::testing {

// The bodies a hostile service sends for a file, one fault each: cut short
// with and without a Content-Length, with a Content-Length that lies, one byte
// changed, without end.
inline constexpr fakesync::BodyFault kHostileBodies[] = {
    fakesync::BodyFault::kTruncated, fakesync::BodyFault::kHalfNoContentLength,
    fakesync::BodyFault::kUnderstatedLength, fakesync::BodyFault::kFlippedByte,
    fakesync::BodyFault::kEndless};

// Files a command mirrors: `names` below `served` (a path of the service's
// tree) are stored under the same names below `local`.
struct MirroredFiles {
  std::filesystem::path local;
  std::string served;
  std::vector<std::string> names;
};

// Every file below `files.local` is whole: the file of the same name that the
// service serves.
inline void ExpectWhole(const fakesync::Service& service, const MirroredFiles& files) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(files.local)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path name = std::filesystem::relative(entry.path(), files.local);
    EXPECT_EQ(testsupport::ReadFile(entry.path()),
              testsupport::ReadFile(service.Root() / files.served / name))
        << name;
  }
}

// Runs the command (`run` with extra arguments) while the service damages one
// of the files in each hostile way, then once it is healthy again. The first
// run ends after its retries with exit 1 naming each damaged file; no damaged
// file is kept at either end. Before the rerun the last file, whole from the
// first run, is cut short as a file stored damaged before its digest was
// checked: the rerun fetches it and what is missing again, and a file whole
// from the first run (where there is one more) costs it no request.
inline void ExpectHostileBodiesNeverLand(
    fakesync::Service& service, const MirroredFiles& files,
    const std::function<testsupport::Outcome(std::vector<std::string>)>& run) {
  constexpr std::size_t kFaults = std::size(kHostileBodies);
  ASSERT_GT(files.names.size(), kFaults);
  const auto path = [&](const std::string& name) { return "/" + files.served + "/" + name; };
  for (std::size_t i = 0; i < kFaults; ++i) {
    service.Inject(path(files.names[i]), {{.body = kHostileBodies[i]}}, "GET");
  }
  testsupport::Outcome outcome = run({"--retries", "2"});
  EXPECT_EQ(outcome.status, 1);
  for (std::size_t i = 0; i < kFaults; ++i) {
    SCOPED_TRACE(files.names[i]);
    EXPECT_THAT(outcome.err, ::testing::HasSubstr(std::filesystem::path(files.names[i]).filename().string()));
    EXPECT_FALSE(std::filesystem::exists(files.local / files.names[i]));
  }
  ExpectWhole(service, files);

  const std::filesystem::path damaged = files.local / files.names.back();
  std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 2);
  service.ClearFaults();
  service.ClearLog();
  outcome = run({});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (const std::string& name : files.names) {
    EXPECT_TRUE(std::filesystem::exists(files.local / name)) << name;
  }
  ExpectWhole(service, files);
  EXPECT_EQ(service.Count("GET", path(files.names.back())), 1);
  if (files.names.size() > kFaults + 1) {
    EXPECT_EQ(service.Count("GET", path(files.names[kFaults])), 0);
    EXPECT_EQ(service.Count("HEAD", path(files.names[kFaults])), 0);
  }
}

// A local file system that refuses the program's writes.
enum class LocalFault {
  kFullDisk,  // a new, empty file system of 64 KiB
  kReadOnly,  // the directory as it is, mounted read-only
};

// Runs the program as RunProgram does, in user and mount namespaces of its own
// in which `dir` (an existing directory) is the file system of `fault`.
// Nothing when the system offers no such namespaces; the test then skips.
inline std::optional<testsupport::Outcome> RunWithLocalFault(LocalFault fault,
                                                             const std::filesystem::path& dir,
                                                             std::vector<std::string> args,
                                                             const std::filesystem::path& tmp) {
  static const char kUnshare[] = "/usr/bin/unshare";
  // The status of a script whose mount failed: no namespaces to test with.
  constexpr int kNoMount = 97;
  static const bool available = [] {
    const auto probe = testsupport::RunProcess({.args = {"-rm", "true"}, .program = kUnshare});
    return probe && probe->status == 0;
  }();
  if (!available) {
    return std::nullopt;
  }
  const auto program = testsupport::ProgramPath();
  if (!program) {
    ADD_FAILURE() << program.error().message();
    return std::nullopt;
  }
  const std::string mount = fault == LocalFault::kFullDisk
                                ? R"(mount -t tmpfs -o size=64k tmpfs "$0")"
                                : R"(mount --bind "$0" "$0" && mount -o remount,bind,ro "$0")";
  std::vector<std::string> unshared = {
      "-rm",        "sh",
      "-c",         mount + " || exit " + std::to_string(kNoMount) + "; exec \"$@\"",
      dir.string(), program->string()};
  unshared.insert(unshared.end(), args.begin(), args.end());
  testsupport::Invocation invocation = ProgramInvocation(std::move(unshared), tmp);
  invocation.program = kUnshare;
  auto outcome = testsupport::RunProcess(invocation);
  if (!outcome) {
    ADD_FAILURE() << outcome.error().message();
    return std::nullopt;
  }
  if (outcome->status == kNoMount) {
    return std::nullopt;
  }
  return *outcome;
}

// What a run that met a lasting local failure must show: exit 1 with one
// error line that gives `reason` and names a file below `dir`, and no file
// fetched twice (a failure that waiting cannot heal is not retried).
inline void ExpectStoppedAtOnce(const testsupport::Outcome& outcome, std::string_view reason,
                                const std::filesystem::path& dir, const fakesync::Service& service) {
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, ::testing::StartsWith("Error: "));
  EXPECT_EQ(std::ranges::count(outcome.err, '\n'), 1) << "one line: " << outcome.err;
  EXPECT_THAT(outcome.err, ::testing::AllOf(::testing::HasSubstr(std::string(reason)),
                                            ::testing::HasSubstr(" " + dir.string() + "/")));
  std::map<std::string, int> gets;
  for (const fakesync::Request& request : service.Log()) {
    if (request.method == "GET") {
      EXPECT_EQ(++gets[request.path], 1) << request.path << " fetched again";
    }
  }
}

// Runs the command (`args`, quiet) on a full destination, then on a read-only
// one holding a whole mirror: each ends at its first write.
inline void ExpectLocalWriteFailuresEndTheRunAtOnce(fakesync::Service& service,
                                                    const std::filesystem::path& dest,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& tmp) {
  std::filesystem::create_directories(dest);
  for (const auto& [fault, reason] : {std::pair{LocalFault::kFullDisk, "No space left on device"},
                                      std::pair{LocalFault::kReadOnly, "Read-only file system"}}) {
    SCOPED_TRACE(reason);
    if (fault == LocalFault::kReadOnly) {
      const testsupport::Outcome healthy = RunProgram(args, tmp);
      ASSERT_EQ(healthy.status, 0) << healthy.err;
    }
    service.ClearLog();
    const auto outcome = RunWithLocalFault(fault, dest, args, tmp);
    if (!outcome) {
      GTEST_SKIP() << "no user and mount namespaces to make a full or read-only file system";
    }
    ExpectStoppedAtOnce(*outcome, reason, dest, service);
  }
}

}  // namespace cmd::testing
