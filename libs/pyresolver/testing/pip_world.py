"""pip's choices for the resolution tests and benchmarks, offline.

Reads one JSON object from standard input:
  {"projects": {name: {version: {"requires_dist": [...], "requires_python": "",
                                 "extras": [...], "wheel_tags": [...], "yanked": false}}},
   "roots": [[requirement, ...], ...], "python_version": "3.11", "platform": "..."}
writes one wheel per version and tag into a temporary directory with a PEP 503
simple index beside it (yanked files marked with data-yanked, PEP 592), then,
for each list of root requirements in turn, runs `pip install --dry-run
--report` (with a --target, which --platform needs; nothing is installed)
against that index alone in a fresh virtual environment. Prints
  {"results": [{name: version} or {"error": text}, ...], "seconds": [...]}
with the wall time of each pip run.
"""

import html
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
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
    return path


def write_index(tmp, projects):
    wheels = os.path.join(tmp, "wheels")
    simple = os.path.join(tmp, "simple")
    os.mkdir(wheels)
    for name, versions in projects.items():
        anchors = []
        for version, release in versions.items():
            for tag in release.get("wheel_tags", ["py3-none-any"]):
                path = write_wheel(wheels, name, version, tag, release)
                attrs = ""
                if release.get("requires_python"):
                    attrs += f' data-requires-python="{html.escape(release["requires_python"])}"'
                if release.get("yanked"):
                    attrs += ' data-yanked=""'
                anchors.append(f'<a href="{pathlib.Path(path).as_uri()}"{attrs}>{os.path.basename(path)}</a>')
        page = os.path.join(simple, name)
        os.makedirs(page)
        with open(os.path.join(page, "index.html"), "w") as f:
            f.write("<!DOCTYPE html><html><body>\n" + "\n".join(anchors) + "\n</body></html>\n")
    return pathlib.Path(simple).as_uri() + "/"


def main():
    world = json.load(sys.stdin)
    results, seconds = [], []
    with tempfile.TemporaryDirectory() as tmp:
        index = write_index(tmp, world["projects"])
        env = os.path.join(tmp, "venv")
        venv.create(env, system_site_packages=True)
        for i, root in enumerate(world["roots"]):
            report = os.path.join(tmp, f"report{i}.json")
            start = time.perf_counter()
            run = subprocess.run(
                [os.path.join(env, "bin", "python"), "-m", "pip", "install", "--dry-run", "--ignore-installed",
                 "--quiet", "--no-cache-dir", "--disable-pip-version-check", "--report", report,
                 "--target", os.path.join(tmp, f"target{i}"), "--index-url", index, "--only-binary=:all:",
                 "--python-version", world["python_version"], "--platform", world["platform"], *root],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            seconds.append(time.perf_counter() - start)
            if run.returncode != 0:
                results.append({"error": run.stderr[-2000:]})
                continue
            with open(report) as f:
                installed = json.load(f)["install"]
            results.append({i["metadata"]["name"]: i["metadata"]["version"] for i in installed})
    json.dump({"results": results, "seconds": seconds}, sys.stdout)


main()
