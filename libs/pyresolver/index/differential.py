"""python3-packaging's answers for the index's differential test.

Reads one JSON object from standard input: {"keys": [[key, ...], ...],
"requirements": [line, ...], "extras": [name, ...]} and prints one JSON object:
the equality classes of each key list ([[key, str(Version)], ...] and the
unparseable keys), whether each requirement line parses, and the canonical
form of each extra name.
"""

import json
import sys

from packaging.requirements import InvalidRequirement, Requirement
from packaging.utils import canonicalize_name
from packaging.version import InvalidVersion, Version


def classes(keys):
    parsed, bad = [], []
    for key in keys:
        try:
            parsed.append((Version(key), key))
        except InvalidVersion:
            bad.append(key)
    parsed.sort(key=lambda e: (e[0], str(e[0]) != e[1], e[1].encode()))
    kept = []
    for version, key in parsed:
        if not kept or kept[-1][0] != version:
            kept.append((version, key))
    return {"classes": [[key, str(version)] for version, key in kept],
            "unparseable": sorted(bad, key=str.encode)}


def parses(line):
    try:
        Requirement(line)
        return True
    except InvalidRequirement:
        return False


question = json.load(sys.stdin)
json.dump({"keys": [classes(k) for k in question["keys"]],
           "requirements": [parses(line) for line in question["requirements"]],
           "extras": [canonicalize_name(e) for e in question["extras"]]}, sys.stdout)
