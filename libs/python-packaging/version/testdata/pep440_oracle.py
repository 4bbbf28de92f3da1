"""Answers PEP 440 questions with python3-packaging, for the differential test.

Reads one JSON object from standard input:
  {"versions": [text, ...], "pairs": [[specifier set, version], ...]}
and writes one JSON object to standard output:
  {"versions": [normalised text or null when refused, ...],
   "ranks":    [dense rank among the accepted versions or null, ...],
   "contains": [whether the set contains the version, pre-releases allowed,
                or null when either does not parse, ...]}
"""

import json
import sys

from packaging.specifiers import SpecifierSet
from packaging.version import Version


def parse(text):
    try:
        return Version(text)
    except ValueError:  # InvalidVersion, or int() refusing a number too long to convert
        return None


def main():
    data = json.load(sys.stdin.buffer)

    parsed = [parse(text) for text in data["versions"]]
    ranks = [None] * len(parsed)
    rank, previous = -1, None
    for v, i in sorted((v, i) for i, v in enumerate(parsed) if v is not None):
        if previous is None or v != previous:
            rank, previous = rank + 1, v
        ranks[i] = rank

    contains = []
    for spec, text in data["pairs"]:
        try:
            contains.append(SpecifierSet(spec).contains(Version(text), prereleases=True))
        except ValueError:
            contains.append(None)

    json.dump(
        {
            "versions": [None if v is None else str(v) for v in parsed],
            "ranks": ranks,
            "contains": contains,
        },
        sys.stdout,
    )


if __name__ == "__main__":
    main()
