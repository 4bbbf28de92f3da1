"""Times python3-packaging on the work of version_bench: parsing the versions read
from standard input (one a line) and sorting them. Prints one JSON object with the
best of five runs of each, in milliseconds: {"parse_ms": ..., "sort_ms": ...}."""

import json
import sys
import time

from packaging.version import Version

RUNS = 5


def best(work):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times) * 1000


def main():
    texts = sys.stdin.read().split("\n")
    parsed = [Version(text) for text in texts]
    result = {
        "parse_ms": best(lambda: [Version(text) for text in texts]),
        "sort_ms": best(lambda: sorted(parsed)),
    }
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
