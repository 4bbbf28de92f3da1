"""pip's choices for the provider's differential test, offline.

Reads one JSON object from standard input:
  {"projects": {name: {version: {"requires_dist": [...], "requires_python": "",
                                 "extras": [...], "wheel_tags": [...]}}},
   "root": [requirement, ...], "python_version": "3.11", "platform": "..."}
writes one wheel per version and tag into a temporary directory, runs
`pip install --dry-run --report` (with a --target, which --platform
needs; nothing is installed) against it alone in a fresh virtual
environment, and prints {name: version} of what pip would install.
"""

import json
import os
import subprocess
import sys
import tempfile
import venv
import zipfile


def write_wheel(directory, name, version, tag, release):
    dist = f"{name.replace('-', '_')}-{version}"
    lines = ["Metadata-Version: 2.1", f"Name: {name}", f"Version: {version}"]
    if release.get("requires_python"):
        lines.append(f"Requires-Python: {release['requires_python']}")
    lines += [f"Provides-Extra: {e}" for e in release.get("extras", [])]
    lines += [f"Requires-Dist: {r}" for r in release.get("requires_dist", [])]
    wheel = ["Wheel-Version: 1.0", "Generator: test", "Root-Is-Purelib: true", f"Tag: {tag}"]
    path = os.path.join(directory, f"{dist}-{tag}.whl")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(f"{dist}.dist-info/METADATA", "\n".join(lines) + "\n")
        z.writestr(f"{dist}.dist-info/WHEEL", "\n".join(wheel) + "\n")
        z.writestr(f"{dist}.dist-info/RECORD", "")


def main():
    world = json.load(sys.stdin)
    with tempfile.TemporaryDirectory() as tmp:
        wheels = os.path.join(tmp, "wheels")
        os.mkdir(wheels)
        for name, versions in world["projects"].items():
            for version, release in versions.items():
                for tag in release["wheel_tags"]:
                    write_wheel(wheels, name, version, tag, release)
        env = os.path.join(tmp, "venv")
        venv.create(env, system_site_packages=True)
        report = os.path.join(tmp, "report.json")
        subprocess.run(
            [os.path.join(env, "bin", "python"), "-m", "pip", "install", "--dry-run", "--ignore-installed",
             "--quiet", "--report", report, "--target", os.path.join(tmp, "target"), "--no-index", "--find-links", wheels, "--only-binary=:all:",
             "--python-version", world["python_version"], "--platform", world["platform"], *world["root"]],
            check=True, stdout=sys.stderr)
        with open(report) as f:
            installed = json.load(f)["install"]
    json.dump({i["metadata"]["name"]: i["metadata"]["version"] for i in installed}, sys.stdout)


main()
