// The PubGrub solver over PEP 440 sets against poetry's PubGrub solver and
// resolvelib (Debian's python3-poetry and python3-resolvelib), on the same
// generated instances in the same run:
//   - dag-*: random dependency DAGs with version-dependent ranges and planted
//     conflicts (newest versions of a few packages need a range that other
//     requirements exclude; the unsolvable one has no way out);
//   - pypi-*: a PyPI-shaped universe of 500 projects x 50 versions with 10, 30
//     and 100 root requirements.
// Each tool reports its solve time (after loading the instance into its own
// model), decisions and conflicts; outcomes must agree, and every solution of
// ours is checked against every dependency it selects. Our time is the median
// of several runs, each with a fresh provider. Target: at least 50 times
// faster than the faster peer that finishes within --peer-timeout; an instance
// that no peer finishes is a failed measurement. Exits with status 1 when a
// target is missed, a measurement fails or the outcomes disagree.
//
// Usage: pubgrub_bench [--peer-timeout SECONDS] [--runs N] [--only INSTANCE]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <nlohmann/json.hpp>

#include "pubgrub/solver.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/pep440set/set.hpp"
#include "python-packaging/version/specifiers.hpp"

namespace {

using pypkg::pep440set::Set;
using pypkg::version::Version;

// Instances -----------------------------------------------------------------------

struct Release {
  std::string version;
  std::vector<std::pair<std::string, std::string>> deps;  // name, specifier
};

struct Instance {
  std::string name;
  std::vector<std::pair<std::string, std::string>> roots;
  std::map<std::string, std::vector<Release>> packages;  // releases in ascending order
};

// The k-th version of a package: 1.0.0, 1.0.1, 1.1.0, ... 1.3.1, 2.0.0, ...
std::string versionText(int k) {
  return std::to_string(1 + k / 8) + "." + std::to_string(k % 8 / 2) + "." + std::to_string(k % 2);
}

std::string projectName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "p%03d", i);
  return buf;
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  int Below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool Percent(int p) { return Below(100) < p; }

  // A range of the dependency's versions around index t (of `count` versions):
  // tight ones (pins to a series, short windows) for the DAGs, loose ones
  // (mostly lower bounds) as most requirements on PyPI are.
  std::string Range(int t, int count, bool tight) {
    t = std::clamp(t, 0, count - 1);
    const int lo = std::max(0, t - Below(tight ? 6 : count / 2));
    const int major = 1 + t / 8;
    const int shape = tight ? Below(6) : (Percent(70) ? 0 : Below(6));
    switch (shape) {
      case 0: return ">=" + versionText(lo);
      case 1: return ">=" + versionText(lo) + ",<" + std::to_string(major + 1);
      case 2: return "~=" + std::to_string(major) + "." + std::to_string(t % 8 / 2);
      case 3: return "==" + std::to_string(major) + ".*";
      case 4: return ">=" + versionText(lo) + ",!=" + versionText(std::min(count - 1, lo + 1));
      default: return ">=" + versionText(lo) + ",<" + versionText(std::min(count - 1, t + 3 + Below(4)));
    }
  }

  // Projects 0..n-1, each depending only on projects with higher numbers within
  // `window`, its range drifting upward with its own version.
  Instance Dag(std::string name, int n, int versions, int window, int max_deps, bool tight) {
    Instance out{std::move(name), {}, {}};
    for (int i = 0; i < n; ++i) {
      // Each project keeps a stable set of dependencies across its versions,
      // gaining one now and then, as real projects do.
      std::vector<int> targets;
      for (int d = 0; d < max_deps && i + 1 < n; ++d) {
        targets.push_back(i + 1 + Below(std::min(window, n - i - 1)));
      }
      auto& releases = out.packages[projectName(i)];
      for (int k = 0; k < versions; ++k) {
        Release r{versionText(k), {}};
        const int used = static_cast<int>(targets.size()) * (k + 1) / versions;
        for (int d = 0; d < used; ++d) {
          const std::string dep = projectName(targets[static_cast<std::size_t>(d)]);
          if (std::none_of(r.deps.begin(), r.deps.end(), [&](const auto& e) { return e.first == dep; })) {
            r.deps.emplace_back(dep, Range(k - Below(versions / 3), versions, tight));
          }
        }
        releases.push_back(std::move(r));
      }
    }
    return out;
  }

  // Root requirements on `count` distinct projects among the first `among`.
  void Roots(Instance& instance, int count, int among, int versions) {
    std::vector<int> picked;
    while (static_cast<int>(picked.size()) < count) {
      const int p = Below(among);
      if (std::find(picked.begin(), picked.end(), p) == picked.end()) {
        picked.push_back(p);
      }
    }
    for (int p : picked) {
      instance.roots.emplace_back(projectName(p), Percent(30) ? "" : ">=" + versionText(Below(versions / 2)));
    }
  }

  // The newest `depth` versions of trap need `shared` at its newest versions,
  // which `blocker` (required by the roots) excludes: a solver must try its way
  // down through them.
  static void PlantConflict(Instance& instance, const std::string& trap, const std::string& blocker,
                            const std::string& shared, int versions, int depth) {
    auto& trap_releases = instance.packages[trap];
    for (int k = versions - depth; k < versions; ++k) {
      trap_releases[static_cast<std::size_t>(k)].deps.emplace_back(shared, ">=" + versionText(versions - 2));
    }
    for (Release& r : instance.packages[blocker]) {
      r.deps.emplace_back(shared, "<" + versionText(versions - 4));
    }
    instance.roots.emplace_back(trap, "");
    instance.roots.emplace_back(blocker, "");
  }

 private:
  std::mt19937_64 rng_;
};

std::vector<Instance> Instances() {
  std::vector<Instance> out;
  {
    Generator g(1);
    Instance hard = g.Dag("dag-conflicts", 150, 24, 12, 4, true);
    g.Roots(hard, 12, 40, 24);
    for (int t = 0; t < 6; ++t) {
      Generator::PlantConflict(hard, projectName(40 + t), projectName(50 + t), projectName(140 + t), 24, 10);
    }
    out.push_back(std::move(hard));
  }
  {
    Generator g(2);
    Instance unsat = g.Dag("dag-unsolvable", 150, 24, 12, 4, true);
    g.Roots(unsat, 12, 40, 24);
    // Every version of the trap needs the newest versions of the shared project.
    Generator::PlantConflict(unsat, projectName(60), projectName(61), projectName(149), 24, 24);
    out.push_back(std::move(unsat));
  }
  for (const int roots : {10, 30, 100}) {
    Generator g(static_cast<std::uint64_t>(100 + roots));
    Instance pypi = g.Dag("pypi-" + std::to_string(roots) + "-roots", 500, 50, 60, 5, false);
    g.Roots(pypi, roots, 250, 50);
    out.push_back(std::move(pypi));
  }
  return out;
}

nlohmann::json ToJson(const Instance& instance) {
  nlohmann::json packages = nlohmann::json::object();
  for (const auto& [name, releases] : instance.packages) {
    nlohmann::json list = nlohmann::json::array();
    for (const Release& r : releases) {
      list.push_back({r.version, r.deps});
    }
    packages[name] = std::move(list);
  }
  return {{"roots", instance.roots}, {"packages", std::move(packages)}};
}

// Our solver ----------------------------------------------------------------------

struct Project {
  std::string name;
  std::string String() const { return name; }
  bool operator==(const Project&) const = default;
  template <class H>
  friend H AbslHashValue(H h, const Project& p) {
    return H::combine(std::move(h), p.name);
  }
};

using Dependency = pubgrub::Dependency<Project, Set>;

Set SetOf(const std::string& spec) {
  return *pypkg::pep440set::FromSpecifiers(*pypkg::version::NewSpecifiers(spec));
}

// The instance parsed once, as an index keeps it.
struct Index {
  struct Entry {
    Version version;
    Set exactly;
    std::vector<Dependency> deps;
  };
  absl::flat_hash_map<std::string, std::vector<Entry>> releases;  // newest first

  explicit Index(const Instance& instance) {
    std::vector<Dependency> root;
    for (const auto& [name, spec] : instance.roots) {
      root.push_back({Project{name}, SetOf(spec), Set()});
    }
    releases[""].push_back(
        {*pypkg::version::Parse("0"), pypkg::pep440set::Exactly(*pypkg::version::Parse("0")), root});
    for (const auto& [name, list] : instance.packages) {
      auto& entries = releases[name];
      for (auto r = list.rbegin(); r != list.rend(); ++r) {
        const Version v = *pypkg::version::Parse(r->version);
        std::vector<Dependency> deps;
        for (const auto& [dep, spec] : r->deps) {
          deps.push_back({Project{dep}, SetOf(spec), Set()});
        }
        entries.push_back({v, pypkg::pep440set::Exactly(v), std::move(deps)});
      }
    }
  }
};

// The program's ranking: the newest version in the allowed set, packages ranked
// by how many versions they have there. The count is kept per package for the
// allowed set last asked about (held, so its spans stay the same object).
class BenchProvider : public pubgrub::Provider<Project, Set> {
 public:
  explicit BenchProvider(const Index& index) : index_(index) {}

  core::Result<pubgrub::Candidate<Set>> Candidates(const Project& p, const Set& allowed) override {
    auto& cached = cache_[p.name];
    if (cached.allowed && cached.allowed->spans().data() == allowed.spans().data()) {
      return cached.answer;
    }
    pubgrub::Candidate<Set> out;
    if (const auto it = index_.releases.find(p.name); it != index_.releases.end()) {
      for (const Index::Entry& e : it->second) {
        if (allowed.Contains(e.version)) {
          if (!out.found) {
            out = {true, e.exactly, 0};
          }
          ++out.rank;
        }
      }
    }
    cached = {allowed, out};
    return out;
  }

  core::Result<std::vector<Dependency>> Dependencies(const Project& p, const Set& version) override {
    const auto v = version.Singleton();
    for (const Index::Entry& e : index_.releases.at(p.name)) {
      if (e.version.Equal(*v)) {
        return e.deps;
      }
    }
    return core::fail("no release {} {}", p.name, version.String());
  }

 private:
  struct Cached {
    std::optional<Set> allowed;
    pubgrub::Candidate<Set> answer;
  };
  const Index& index_;
  absl::flat_hash_map<std::string, Cached> cache_;
};

const Project kRoot{""};
const Set& RootSet() {
  static const Set root = pypkg::pep440set::Exactly(*pypkg::version::Parse("0"));
  return root;
}

struct Outcome {
  std::string outcome;  // "solved", "unsolvable", "timeout" or an error
  double seconds = 0;
  long decisions = 0;
  long conflicts = 0;
  std::map<std::string, std::string> selected;
};

// Whether every selected release's dependencies, and the roots, are met.
bool Consistent(const Instance& instance, const std::map<std::string, std::string>& selected) {
  const auto met = [&](const std::string& dep, const std::string& spec) {
    const auto it = selected.find(dep);
    return it != selected.end() && SetOf(spec).Contains(*pypkg::version::Parse(it->second));
  };
  for (const auto& [dep, spec] : instance.roots) {
    if (!met(dep, spec)) {
      return false;
    }
  }
  for (const auto& [name, version] : selected) {
    const auto& releases = instance.packages.at(name);
    const auto r = std::find_if(releases.begin(), releases.end(), [&](const Release& x) {
      return pypkg::version::Parse(x.version)->Equal(*pypkg::version::Parse(version));
    });
    if (r == releases.end() ||
        !std::all_of(r->deps.begin(), r->deps.end(), [&](const auto& d) { return met(d.first, d.second); })) {
      return false;
    }
  }
  return true;
}

Outcome SolveOurs(const Index& index, int runs) {
  std::vector<double> times;
  Outcome out;
  for (int run = 0; run < runs; ++run) {
    BenchProvider provider(index);
    pubgrub::Solver<Project, Set> solver(kRoot, RootSet(), provider);
    const auto start = std::chrono::steady_clock::now();
    const auto result = solver.Solve();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (result) {
      out.outcome = "solved";
      out.selected.clear();
      for (const auto& [p, set] : result->Selected) {
        if (!(p == kRoot)) {
          out.selected[p.name] = set.Singleton()->String();
        }
      }
    } else {
      out.outcome = pubgrub::AsUnsolvable<Project, Set>(result.error()) != nullptr ? "unsolvable"
                                                                                   : result.error().message();
    }
  }
  std::sort(times.begin(), times.end());
  out.seconds = times[times.size() / 2];

  // The same solve stepped through its public steps, to count decisions and
  // conflicts (the solve loop itself keeps no statistics).
  BenchProvider provider(index);
  pubgrub::Solver<Project, Set> solver(kRoot, RootSet(), provider);
  Project next = kRoot;
  while (true) {
    if (const auto propagated = solver.Propagate(next); propagated.HasConflict()) {
      ++out.conflicts;
      const auto resolution = solver.Resolve(propagated.Conflict);
      if (!resolution || resolution->Unsolvable) {
        break;
      }
      next = *resolution->Package;
    } else {
      const auto outcome = solver.MakeDecision();
      if (!outcome || outcome->Done) {
        break;
      }
      out.decisions += outcome->Decided ? 1 : 0;
      next = *outcome->Package;
    }
  }
  return out;
}

Outcome SolvePeer(const std::string& tool, const std::filesystem::path& instance, double timeout) {
  const std::string script = PUBGRUB_PEERS_SCRIPT;
  const auto output = pypkg::difftest::RunPython(
      std::vector<std::string>{script, tool, instance.string(), std::to_string(timeout)}, "");
  Outcome out;
  if (!output) {
    out.outcome = "error: " + output.error().message();
    return out;
  }
  const nlohmann::json j = nlohmann::json::parse(*output);
  out.outcome = j.at("outcome").get<std::string>();
  out.seconds = j.at("seconds").get<double>();
  out.decisions = j.at("decisions").get<long>();
  out.conflicts = j.at("conflicts").get<long>();
  out.selected = j.at("selected").get<std::map<std::string, std::string>>();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double peer_timeout = 120;
  int runs = 7;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--peer-timeout") {
      peer_timeout = std::stod(argv[i + 1]);
    } else if (flag == "--runs") {
      runs = std::stoi(argv[i + 1]);
    } else if (flag == "--only") {
      only = argv[i + 1];
    }
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pubgrub-bench";
  std::filesystem::create_directories(dir);
  bool ok = true;
  std::printf("%-22s %-10s %-11s %12s %10s %10s %10s\n", "instance", "tool", "outcome", "seconds",
              "decisions", "conflicts", "speed-up");
  for (const Instance& instance : Instances()) {
    if (!only.empty() && instance.name != only) {
      continue;
    }
    const std::filesystem::path path = dir / (instance.name + ".json");
    std::ofstream(path) << ToJson(instance).dump();
    const Index index(instance);
    const Outcome ours = SolveOurs(index, runs);
    if (ours.outcome == "solved" && !Consistent(instance, ours.selected)) {
      std::printf("%s: our solution breaks a dependency\n", instance.name.c_str());
      ok = false;
    }
    // A peer that timed out or failed gives no figure: the target is judged
    // against the faster peer that finished, and an instance no peer finished
    // is a failed measurement, not a pass.
    double fastest_peer = INFINITY;
    std::vector<std::pair<std::string, Outcome>> rows{{"ours", ours}};
    for (const char* tool : {"poetry", "resolvelib"}) {
      Outcome peer = SolvePeer(tool, path, peer_timeout);
      const bool finished = peer.outcome == "solved" || peer.outcome == "unsolvable";
      if (finished && peer.outcome != ours.outcome) {
        std::printf("%s: %s says %s, we say %s\n", instance.name.c_str(), tool, peer.outcome.c_str(),
                    ours.outcome.c_str());
        ok = false;
      }
      if (finished) fastest_peer = std::min(fastest_peer, peer.seconds);
      if (!finished && peer.outcome != "timeout") {
        std::printf("%s: %s failed: %s\n", instance.name.c_str(), tool, peer.outcome.c_str());
        ok = false;
      }
      rows.emplace_back(tool, std::move(peer));
    }
    for (const auto& [tool, o] : rows) {
      const bool timed = tool == "ours" || o.outcome == "solved" || o.outcome == "unsolvable";
      const std::string speedup =
          tool == "ours" || !timed ? "" : std::to_string(static_cast<long>(o.seconds / ours.seconds)) + "x";
      std::printf("%-22s %-10s %-11s %12.6f %10ld %10ld %10s\n", instance.name.c_str(), tool.c_str(),
                  o.outcome.c_str(), o.seconds, o.decisions, o.conflicts, speedup.c_str());
    }
    if (fastest_peer == INFINITY) {
      std::printf(
          "%-22s FAILED: no peer finished within %.0f s, so there is nothing to compare with "
          "(target 50x); raise --peer-timeout\n\n",
          instance.name.c_str(), peer_timeout);
      ok = false;
    } else {
      const double ratio = fastest_peer / ours.seconds;
      std::printf("%-22s faster peer that finished / ours = %.0fx, target 50x: %s\n\n", instance.name.c_str(),
                  ratio, ratio >= 50 ? "met" : "MISSED");
      ok = ok && ratio >= 50;
    }
    std::fflush(stdout);
  }
  return ok ? 0 : 1;
}
