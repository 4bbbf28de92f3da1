"""Solves one generated instance with a peer resolver, for pubgrub_bench.

Usage: /usr/bin/python3 pubgrub_peers.py poetry|resolvelib INSTANCE.json TIMEOUT_SECONDS

The instance is {"roots": [[name, specifier], ...],
                 "packages": {name: [[version, [[name, specifier], ...]], ...]}}.
Prints one JSON object: {"outcome": "solved"|"unsolvable"|"timeout",
"seconds", "decisions", "conflicts", "selected": {name: version}}. The time
covers the solve alone, after the instance is loaded into the peer's model.
"""

import json
import signal
import sys
import time


class Timeout(Exception):
    pass


def on_alarm(_signum, _frame):
    raise Timeout()


def indexed_repository():
    """A poetry repository that finds a package's releases by its name: poetry's
    in-memory Repository scans every release of every package on each query."""
    from packaging.utils import canonicalize_name
    from poetry.repositories import Repository
    from poetry.repositories.exceptions import PackageNotFound

    class IndexedRepository(Repository):
        def __init__(self, name):
            self._by_name = {}
            super().__init__(name)

        def add_package(self, package):
            super().add_package(package)
            self._by_name.setdefault(package.name, {})[package.version] = package

        def has_package(self, package):
            return package.version in self._by_name.get(package.name, {})

        def _find_packages(self, name, constraint):
            return [p for p in self._by_name.get(name, {}).values() if constraint.allows(p.version)]

        def package(self, name, version, extras=None):
            found = self._by_name.get(canonicalize_name(name), {}).get(version)
            if found is None:
                raise PackageNotFound(f"Package {name} ({version}) not found.")
            return found.clone()

    return IndexedRepository


def run_poetry(instance):
    from cleo.io.null_io import NullIO
    from poetry.core.packages.dependency import Dependency
    from poetry.core.packages.package import Package
    from poetry.core.packages.project_package import ProjectPackage
    from poetry.mixology import version_solver
    from poetry.mixology.failure import SolveFailure
    from poetry.mixology.partial_solution import PartialSolution
    from poetry.puzzle.provider import Provider
    from poetry.repositories import RepositoryPool

    root = ProjectPackage("bench-root", "0")
    for name, spec in instance["roots"]:
        root.add_dependency(Dependency(name, spec or "*"))
    repo = indexed_repository()("bench")
    for name, releases in instance["packages"].items():
        for version, deps in releases:
            package = Package(name, version)
            for dep, spec in deps:
                package.add_dependency(Dependency(dep, spec or "*"))
            repo.add_package(package)
    provider = Provider(root, RepositoryPool([repo]), NullIO())
    solver = version_solver.VersionSolver(root, provider)

    counts = {"decisions": 0, "conflicts": 0}
    decide = PartialSolution.decide
    resolve = version_solver.VersionSolver._resolve_conflict

    def counted_decide(self, package):
        counts["decisions"] += 1
        return decide(self, package)

    def counted_resolve(self, incompatibility):
        counts["conflicts"] += 1
        return resolve(self, incompatibility)

    PartialSolution.decide = counted_decide
    version_solver.VersionSolver._resolve_conflict = counted_resolve

    def solve():
        try:
            result = solver.solve()
        except SolveFailure:
            return "unsolvable", {}
        return "solved", {p.name: p.version.text for p in result.packages}

    return solve, counts


def run_resolvelib(instance):
    from packaging.specifiers import SpecifierSet
    from packaging.version import Version
    from resolvelib import AbstractProvider, BaseReporter, Resolver
    from resolvelib.resolvers import ResolutionImpossible

    index = {}
    for name, releases in instance["packages"].items():
        parsed = [(Version(v), [(d, SpecifierSet(s)) for d, s in deps]) for v, deps in releases]
        parsed.sort(key=lambda r: r[0], reverse=True)
        index[name] = parsed
    deps_of = {(name, v): deps for name, releases in index.items() for v, deps in releases}

    class Provider(AbstractProvider):
        def identify(self, requirement_or_candidate):
            return requirement_or_candidate[0]

        def get_preference(self, identifier, resolutions, candidates, information, backtrack_causes):
            return sum(1 for _ in candidates[identifier])

        def find_matches(self, identifier, requirements, incompatibilities):
            bad = {c[1] for c in incompatibilities[identifier]}
            specs = [r[1] for r in requirements[identifier]]
            return [
                (identifier, v)
                for v, _ in index.get(identifier, [])
                if v not in bad and all(s.contains(v, prereleases=True) for s in specs)
            ]

        def is_satisfied_by(self, requirement, candidate):
            return requirement[1].contains(candidate[1], prereleases=True)

        def get_dependencies(self, candidate):
            return deps_of[candidate]

    counts = {"decisions": 0, "conflicts": 0}

    class Reporter(BaseReporter):
        def pinning(self, candidate):
            counts["decisions"] += 1

        def resolving_conflicts(self, causes):
            counts["conflicts"] += 1

    roots = [(name, SpecifierSet(spec)) for name, spec in instance["roots"]]

    def solve():
        try:
            result = Resolver(Provider(), Reporter()).resolve(roots, max_rounds=1000000)
        except ResolutionImpossible:
            return "unsolvable", {}
        return "solved", {name: str(c[1]) for name, c in result.mapping.items()}

    return solve, counts


def main():
    tool, path, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
    with open(path, encoding="utf-8") as f:
        instance = json.load(f)
    solve, counts = {"poetry": run_poetry, "resolvelib": run_resolvelib}[tool](instance)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.setitimer(signal.ITIMER_REAL, timeout)
    start = time.perf_counter()
    try:
        outcome, selected = solve()
    except Timeout:
        outcome, selected = "timeout", {}
    seconds = time.perf_counter() - start
    signal.setitimer(signal.ITIMER_REAL, 0)
    json.dump({"outcome": outcome, "seconds": seconds, "selected": selected, **counts}, sys.stdout)


if __name__ == "__main__":
    main()
