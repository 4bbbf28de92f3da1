"""The reference answers of python3-packaging for the differential tests.

Usage: oracle.py MODE, with one JSON value per input line and one JSON value
per output line, in the same order. Modes:

  lowered       any value -> [code point, name] for every code point whose
                canonical name differs from the character itself
  names         a name -> canonicalize_name(name)
  requirements  {"text", "printed"} -> the parts packaging reads from both texts
  markers       {"marker", "env", "extra"} -> {"result"} or {"error"}
  tags          a target -> its ordered compatible tags
  wheels        a file name -> the parts parse_wheel_filename reads, or {"error"}
"""

import json
import sys

from packaging import _manylinux, _musllinux, tags
from packaging.markers import Marker
from packaging.requirements import Requirement
from packaging.utils import canonicalize_name, parse_wheel_filename


def lowered(_):
    found = []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        c = chr(cp)
        # Only a separator or a character that lower-cases can change; asking
        # canonicalize_name about those alone keeps the sweep fast.
        if c in "-_." or c.lower() != c:
            name = canonicalize_name(c)
            if name != c:
                found.append([cp, name])
    return found


def requirement_parts(text):
    try:
        req = Requirement(text)
    except Exception as err:  # noqa: BLE001 - any refusal counts
        return {"error": type(err).__name__}
    return {
        "name": req.name,
        "extras": sorted(canonicalize_name(e) for e in req.extras),
        "specs": sorted(str(s) for s in req.specifier),
        "url": req.url or "",
        "marker": None if req.marker is None else str(req.marker),
    }


def requirements(line):
    out = {"parsed": requirement_parts(line["text"])}
    if line.get("printed") is not None:
        out["reprinted"] = requirement_parts(line["printed"])
    return out


def markers(line):
    env = dict(line["env"])
    env["extra"] = line["extra"]
    try:
        return {"result": Marker(line["marker"]).evaluate(env)}
    except Exception as err:  # noqa: BLE001
        return {"error": type(err).__name__}


def platforms(t):
    arch = t["arch"]
    if t["os"] == "linux":
        major, minor = t["libc_version"]
        if t["libc"] == "glibc":
            _manylinux._get_glibc_version = lambda: (major, minor)
            _manylinux._have_compatible_abi = lambda executable, arch: True
            found = list(_manylinux.platform_tags("linux_" + arch, arch))
        else:
            _musllinux._get_musl_version = lambda executable: _musllinux._MuslVersion(major, minor)
            found = list(_musllinux.platform_tags(arch))
        return found + ["linux_" + arch]
    if t["os"] == "macos":
        return list(tags.mac_platforms(tuple(t["mac_version"]), arch))
    return [{"x86": "win32", "amd64": "win_amd64", "arm64": "win_arm64"}[arch]]


# packaging's generators read an empty platform list as "this machine's
# platforms"; a placeholder platform stands in for none and is dropped after.
NO_PLATFORM = "@none"


def compatible(t):
    python = tuple(t["python"])
    plats = platforms(t) or [NO_PLATFORM]
    nodot = "".join(map(str, python))
    if t["impl"] == "cp":
        abi = "cp" + nodot + ("m" if python < (3, 8) else "") + ("u" if python < (3, 3) else "")
        found = list(tags.cpython_tags(python, [abi], plats))
        found += tags.compatible_tags(python, "cp" + nodot, plats)
    elif t["impl"] == "pp":
        abis = []
        if t.get("pypy_version"):
            abis = ["pypy{}_pp{}".format(nodot, "".join(map(str, t["pypy_version"])))]
        found = list(tags.generic_tags("pp" + nodot, abis, plats))
        found += tags.compatible_tags(python, "pp" + str(python[0]), plats)
    else:
        found = list(tags.compatible_tags(python, None, plats))
    return [str(tag) for tag in found if tag.platform != NO_PLATFORM]


def wheels(filename):
    try:
        name, version, build, found = parse_wheel_filename(filename)
    except Exception as err:  # noqa: BLE001
        return {"error": type(err).__name__}
    return {
        "name": name,
        "version": str(version),
        "build": list(build) if build else None,
        "tags": sorted(str(tag) for tag in found),
    }


MODES = {
    "lowered": lowered,
    "names": canonicalize_name,
    "requirements": requirements,
    "markers": markers,
    "tags": compatible,
    "wheels": wheels,
}


def main():
    answer = MODES[sys.argv[1]]
    out = sys.stdout
    for line in sys.stdin:
        out.write(json.dumps(answer(json.loads(line))) + "\n")


if __name__ == "__main__":
    main()
