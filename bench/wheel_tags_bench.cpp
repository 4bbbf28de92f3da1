// Wheel-tag compatibility checks: read 100,000 wheel file names and rank each
// against a compiled target (CPython 3.12, Linux x86_64, glibc 2.35), side by
// side with python3-packaging doing the same (parse_wheel_filename, then the best
// index of its tags in the same ranked list). Prints the best of five runs of each.
//
// Usage: wheel_tags_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/tags/tags.hpp"
#include "python-packaging/wheelname/wheelname.hpp"

namespace {

constexpr int kNames = 100'000;
constexpr int kRuns = 5;

std::vector<std::string> wheelNames() {
  const std::vector<std::string> projects = {
      "numpy",  "Pillow", "scipy", "pandas", "typing_extensions", "lxml", "cryptography",
      "PyYAML", "grpcio", "torch", "orjson", "zope.interface"};
  const std::vector<std::string> versions = {"1.26.4", "2.1.0",  "0.9.post1", "2.0.0rc1",
                                             "10.3.0", "4.12.2", "1!2.0"};
  const std::vector<std::string> tag_sets = {
      "py3-none-any",
      "py2.py3-none-any",
      "cp312-cp312-manylinux_2_17_x86_64.manylinux2014_x86_64",
      "cp312-cp312-manylinux_2_28_x86_64",
      "cp311-cp311-manylinux_2_28_aarch64",
      "cp312-abi3-manylinux_2_34_x86_64",
      "cp39-abi3-manylinux_2_17_x86_64.manylinux2014_x86_64",
      "cp39-abi3-macosx_11_0_arm64",
      "cp312-cp312-win_amd64",
      "cp312-cp312-musllinux_1_2_x86_64",
      "pp310-pypy310_pp73-manylinux_2_17_x86_64.manylinux2014_x86_64",
      "cp38-cp38-macosx_10_9_x86_64",
      "cp312-cp312-macosx_10_13_universal2",
      "cp313-cp313-manylinux_2_39_x86_64",
  };
  std::mt19937 random(2026);
  const auto pick = [&](const std::vector<std::string>& items) -> const std::string& {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random)];
  };
  std::vector<std::string> names;
  names.reserve(kNames);
  for (int i = 0; i < kNames; ++i) {
    std::string build = std::bernoulli_distribution(0.05)(random) ? "-1" : "";
    names.push_back(pick(projects) + "-" + pick(versions) + build + "-" + pick(tag_sets) + ".whl");
  }
  return names;
}

// Best of kRuns of parsing every name and ranking its tags; the count of
// compatible names comes from the last run.
double timeOurs(const std::vector<std::string>& names, const pypkg::tags::Matcher& matcher, int& compatible) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    int found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
      const auto wheel = pypkg::wheelname::Parse(name);
      found += wheel && matcher.Rank(wheel->Tags).has_value();
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    compatible = found;
  }
  return best;
}

// The same loop in Python with packaging, timed inside the interpreter.
constexpr const char* kPackagingLoop = R"(
import json, sys, time
from packaging.utils import parse_wheel_filename
rank = {tag: i for i, tag in reversed(list(enumerate(json.loads(sys.stdin.readline()))))}
names = [line.rstrip("\n") for line in sys.stdin]
best, found = 1e300, 0
for _ in range(int(sys.argv[1])):
    found = 0
    start = time.perf_counter()
    for name in names:
        try:
            tags = parse_wheel_filename(name)[3]
        except ValueError:
            continue
        found += min((rank[str(t)] for t in tags if str(t) in rank), default=None) is not None
    best = min(best, time.perf_counter() - start)
print(best, found)
)";

}  // namespace

int main() {
  const pypkg::tags::Target target{.Implementation = "cp",
                                   .PyMajor = 3,
                                   .PyMinor = 12,
                                   .OS = "linux",
                                   .Arch = "x86_64",
                                   .Libc = "glibc",
                                   .LibcMajor = 2,
                                   .LibcMinor = 35};
  const auto matcher = target.Compile();
  if (!matcher) {
    std::fprintf(stderr, "wheel_tags_bench: %s\n", matcher.error().message().c_str());
    return 1;
  }
  const std::vector<std::string> names = wheelNames();

  int ours_compatible = 0;
  const double ours = timeOurs(names, **matcher, ours_compatible);

  nlohmann::json ranked = nlohmann::json::array();
  for (const pypkg::tags::Tag& tag : (*matcher)->Tags()) {
    ranked.push_back(tag.String());
  }
  std::string input = ranked.dump() + "\n";
  for (const std::string& name : names) {
    input += name + "\n";
  }
  const std::string args[] = {"-c", kPackagingLoop, std::to_string(kRuns)};
  const auto packaging = pypkg::difftest::RunPython(args, input);

  std::printf(
      "wheel-tag checks: parse a wheel file name, rank its tags against cp312 linux x86_64 glibc 2.35\n");
  std::printf("%d names (%zu ranked tags), best of %d runs\n\n", kNames, (*matcher)->Tags().size(), kRuns);
  std::printf("%-22s %10s %12s %12s\n", "", "total ms", "ns/name", "compatible");
  std::printf("%-22s %10.1f %12.0f %12d\n", "zelv (C++)", ours * 1e3, ours * 1e9 / kNames, ours_compatible);
  if (!packaging) {
    std::printf("python3-packaging: not run: %s\n", packaging.error().message().c_str());
    return 1;
  }
  double theirs = 0;
  int theirs_compatible = 0;
  if (std::sscanf(packaging->c_str(), "%lf %d", &theirs, &theirs_compatible) != 2) {
    std::printf("python3-packaging: unreadable answer %s\n", packaging->c_str());
    return 1;
  }
  std::printf("%-22s %10.1f %12.0f %12d\n", "python3-packaging", theirs * 1e3, theirs * 1e9 / kNames,
              theirs_compatible);
  std::printf("\nspeed-up: %.1fx\n", theirs / ours);
  return 0;
}
