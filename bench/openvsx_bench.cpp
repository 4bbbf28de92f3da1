// The OpenVSX manifest at scale: reading a manifest of 10,000 extensions with
// 30 versions of 3 builds each (ReadRSFManifest), writing it back
// (regenOpenVSXRSF, the rewrite of a narrowed run, here of everything), and the
// closure of get openvsx over a list of 10,000 ids. Each step runs in a process
// of its own, started from this small one, so that its peak resident set is its
// own. Prints the median of --runs timed runs per step.
//   openvsx_bench [--extensions N] [--versions N] [--builds N] [--runs N]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cmd/zelv-offline-downloader/get_openvsx/openvsx_manifest.hpp"
#include "openvsx/models/manifest.hpp"
#include "repository-snapshot-format/bytes.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Shape {
  int extensions = 10'000;
  int versions = 30;
  int builds = 3;
  int runs = 5;
};

std::string hex64(std::mt19937_64& random) {
  return fmt::format("{:016x}{:016x}{:016x}{:016x}", random(), random(), random(), random());
}

// Extensions shaped like the public registry's: a few dependencies and packs,
// descriptive texts, platform builds.
std::vector<models::ExtensionSummary> generate(const Shape& shape) {
  static constexpr const char* kPlatforms[] = {"linux-x64", "linux-arm64", "darwin-arm64", "darwin-x64",
                                               "win32-x64", "alpine-x64",  "universal"};
  std::mt19937_64 random(42);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  const auto id = [&](int i) { return fmt::format("publisher{}.extension{}", i / 10, i); };
  std::vector<models::ExtensionSummary> extensions(static_cast<std::size_t>(shape.extensions));
  for (int i = 0; i < shape.extensions; ++i) {
    models::ExtensionSummary& extension = extensions[static_cast<std::size_t>(i)];
    extension.Key = {fmt::format("publisher{}", i / 10), fmt::format("extension{}", i)};
    extension.PublicID = hex64(random).substr(0, 36);
    extension.DisplayName = fmt::format("Extension number {}", i);
    extension.Description = fmt::format("Language support, snippets and tools for the language number {}", i);
    extension.License = "MIT";
    extension.Categories = {"Programming Languages", "Snippets"};
    extension.Tags = {"keybindings", "language", fmt::format("tag{}", i % 100)};
    extension.StateChecksum = hex64(random);
    extension.ReadmeName = "README.md";
    extension.Homepage = fmt::format("https://example.org/{}", i);
    extension.Repository = fmt::format("https://git.example.org/{}", i);
    extension.PublisherDisplayName = fmt::format("Publisher {}", i / 10);
    for (int v = 0; v < shape.versions; ++v) {
      models::ExtensionVersion version{
          .Version = fmt::format("{}.{}.{}", v / 10, v % 10, pick(5)),
          .Timestamp =
              models::Time(std::chrono::microseconds(1'600'000'000'000'000LL + v * 86'400'000'000LL)),
          .PreRelease = v % 7 == 6,
          .Engines = "^1.80.0",
          .GalleryColor = "#1e1e1e",
          .GalleryTheme = "dark",
      };
      if (pick(3) == 0) version.Dependencies.push_back(id(pick(shape.extensions)));
      if (pick(20) == 0) {
        for (int m = 0; m < 4; ++m) version.BundledExtensions.push_back(id(pick(shape.extensions)));
      }
      for (int b = 0; b < shape.builds; ++b) {
        version.Platforms.push_back({.Platform = kPlatforms[(i + b) % 7],
                                     .Sha256 = hex64(random),
                                     .Size = 100'000 + pick(10'000'000)});
      }
      extension.Versions.push_back(std::move(version));
    }
    extension.LatestVersion = extension.Versions.back().Version;
  }
  return extensions;
}

// The median wall and processor seconds of `runs` calls. The steps run on one
// thread, so processor time is the figure that a busy machine disturbs least.
struct Seconds {
  double wall = 0;
  double cpu = 0;
};

std::string text(const Seconds& seconds) {
  return fmt::format("{:.3f} s wall, {:.3f} s cpu", seconds.wall, seconds.cpu);
}

double cpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Fn>
Seconds medianSeconds(int runs, Fn fn) {
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double cpu_start = cpuNow();
    fn();
    cpus.push_back(cpuNow() - cpu_start);
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::ranges::sort(walls);
  std::ranges::sort(cpus);
  return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

void check(const core::Status& status) {
  if (!status) {
    fmt::print(stderr, "openvsx_bench: {}\n", status.error().message());
    std::exit(1);
  }
}

std::vector<models::ExtensionSummary> readManifest(const fs::path& path) {
  auto file = rsfformat::MappedFile::Open(path);
  check(file.has_value() ? core::Status() : core::Status(std::unexpected(file.error())));
  auto extensions = models::ReadRSFManifest(file->bytes());
  check(extensions.has_value() ? core::Status() : core::Status(std::unexpected(extensions.error())));
  return std::move(*extensions);
}

// Drops the closure's lines.
class Discard final : public getter::Command {
 public:
  void Println(std::string_view) override {}
};

fs::path rewrittenPath(const fs::path& file) {
  return file.string() + ".rewritten";
}

int phaseGenerate(const Shape& shape, const fs::path& file) {
  const auto start = Clock::now();
  const std::vector<models::ExtensionSummary> extensions = generate(shape);
  check(cmd::regenOpenVSXRSF(file.string(), extensions));
  fmt::print("generated {} extensions x {} versions x {} builds: {:.1f} MiB in {:.2f} s\n", shape.extensions,
             shape.versions, shape.builds, static_cast<double>(fs::file_size(file)) / (1 << 20),
             std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}

int phaseRead(const Shape& shape, const fs::path& file) {
  std::size_t versions = 0;
  const Seconds read = medianSeconds(shape.runs, [&] {
    const std::vector<models::ExtensionSummary> extensions = readManifest(file);
    versions = 0;
    for (const auto& extension : extensions) versions += extension.Versions.size();
  });
  const std::vector<models::ExtensionSummary> extensions = readManifest(file);
  const Seconds rewrite =
      medianSeconds(shape.runs, [&] { check(cmd::regenOpenVSXRSF(rewrittenPath(file).string(), extensions)); });
  fmt::print("ReadRSFManifest: {} extensions, {} versions in {}\n", extensions.size(), versions, text(read));
  fmt::print("regenOpenVSXRSF of all of them: {}\n", text(rewrite));
  return 0;
}

// Apart from the timed steps, so that their peak memory holds one manifest.
int phaseCheck(const Shape&, const fs::path& file) {
  const fs::path rewritten = rewrittenPath(file);
  const bool same = readManifest(rewritten) == readManifest(file);
  fs::remove(rewritten);
  fs::remove(rewritten.string() + ".sha256.txt");
  fmt::print("the rewritten manifest {}\n", same ? "reads back the same" : "DIFFERS");
  return same ? 0 : 1;
}

int phaseClosure(const Shape& shape, const fs::path& file) {
  const std::vector<models::ExtensionSummary> extensions = readManifest(file);
  const cmd::ExtensionLookup lookup = cmd::buildExtensionLookup(extensions);
  std::vector<std::string> requested;
  for (const auto& extension : extensions) {
    requested.push_back(cmd::extensionId(extension));
  }
  std::ranges::shuffle(requested, std::mt19937(7));
  Discard discard;
  std::size_t resolved = 0;
  const Seconds time = medianSeconds(
      shape.runs, [&] { resolved = cmd::resolveExtensionDeps(discard, requested, lookup).size(); });
  fmt::print("resolveExtensionDeps over {} ids: {} resolved in {}\n", requested.size(), resolved, text(time));
  return 0;
}

// Runs this program on one phase in a child and prints the child's peak memory.
int runPhase(const char* self, const Shape& shape, const std::string& phase, const fs::path& file) {
  std::fflush(stdout);
  const std::vector<std::string> args = {self,
                                         "--phase",
                                         phase,
                                         "--file",
                                         file.string(),
                                         "--extensions",
                                         std::to_string(shape.extensions),
                                         "--versions",
                                         std::to_string(shape.versions),
                                         "--builds",
                                         std::to_string(shape.builds),
                                         "--runs",
                                         std::to_string(shape.runs)};
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(self, argv.data());
    std::perror(self);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "openvsx_bench: phase {} failed\n", phase);
    return 1;
  }
  fmt::print("  peak memory of {}: {:.0f} MiB\n", phase, static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  std::string phase;
  std::string file;
  CLI::App app{"OpenVSX manifest benchmark"};
  app.add_option("--extensions", shape.extensions, "extensions in the manifest");
  app.add_option("--versions", shape.versions, "versions of each extension");
  app.add_option("--builds", shape.builds, "builds of each version");
  app.add_option("--runs", shape.runs, "timed runs of each step (the median is shown)");
  app.add_option("--phase", phase, "one step, as the driver starts it")->group("");
  app.add_option("--file", file, "the manifest of a step")->group("");
  CLI11_PARSE(app, argc, argv);

  if (phase == "generate") return phaseGenerate(shape, file);
  if (phase == "read") return phaseRead(shape, file);
  if (phase == "closure") return phaseClosure(shape, file);
  if (phase == "check") return phaseCheck(shape, file);

  const fs::path path = fs::temp_directory_path() / fmt::format("openvsx-bench-{}.rsf", getpid());
  int failed = 0;
  for (const char* step : {"generate", "read", "check", "closure"}) {
    failed |= runPhase(argv[0], shape, step, path);
  }
  fs::remove(path);
  fs::remove(path.string() + ".sha256.txt");
  return failed;
}
