"""What the end-to-end benchmarks share (run-cran-bench, run-pypi-bench).

The program and the benchmark tools are built in release; a generated tree in
<workdir>/served is served by nginx on a free loopback port, on the first half
of the processors, while each client runs on the other half under
bench/peak_memory, which gives its peak resident set from the kernel's
accounting. Rows of medians are printed as one table.
"""

import importlib.machinery
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_loader = importlib.machinery.SourceFileLoader("download_bench", os.path.join(HERE, "run-download-bench"))
download_bench = importlib.util.module_from_spec(importlib.util.spec_from_loader("download_bench", _loader))
_loader.exec_module(download_bench)

PROGRAM = "zelv-offline-downloader"
ARIA2_OPTIONS = download_bench.ARIA2_OPTIONS
curl_parallel = download_bench.curl_parallel


def rerun_check(level, first_times, rerun_times):
    """The check of the rerun at `level` against a third of the first run, as (text, met). Each round's rerun is
    set against the first run just before it: the two share the machine's state of the moment (a slow spell slows
    both), which a ratio of medians taken from different rounds does not. The check holds the median share."""
    shares = [rerun / first for first, rerun in zip(first_times, rerun_times)]
    share = statistics.median(shares)
    return (f"rerun at {level}: median share of the first run just before it {share:.2f} "
            f"(rounds: {', '.join(f'{s:.2f}' for s in shares)}) <= 1/3", 3 * share <= 1)


def prepare(script, build_dir, targets, tools, workdir, prefix):
    """Checks the tools, builds the targets and makes the work directory (default: a new one on /dev/shm)."""
    os.chdir(os.path.join(HERE, ".."))
    for tool in ("nginx", "taskset", *tools):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
            sys.exit(f"{script}: {tool} is missing; run scripts/setup")
    os.environ["PATH"] += ":/usr/sbin"
    subprocess.run(["cmake", "-S", ".", "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZELV_BENCHMARKS=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "peak_memory", PROGRAM, *targets], check=True,
                   stdout=subprocess.DEVNULL)
    parent = workdir or ("/dev/shm" if os.path.isdir("/dev/shm") else None)
    return tempfile.mkdtemp(prefix=prefix, dir=parent)


class LoopbackBench:
    """A served tree, the clients run against it, and the rows of the table."""

    def __init__(self, script, build_dir, workdir):
        self.script = script
        self.build_dir = build_dir
        self.workdir = workdir
        self.served = os.path.join(workdir, "served")
        self.rows = []
        self.server = None

    def tool(self, name):
        return os.path.join(self.build_dir, "bench", name)

    def program(self):
        return os.path.join(self.build_dir, "bin", PROGRAM)

    def serve(self, access_log=None):
        """Starts nginx over the served tree (logging each request to `access_log` when given); gives its base
        URL. nginx answers a conditional request about a copy newer than the served file with 304, as a peer's
        conditional rerun needs."""
        self.server_cpus, self.client_cpus, workers = download_bench.cpu_halves()
        self.server, self.base = download_bench.start_nginx(self.script, self.workdir, workers, self.server_cpus,
                                                            rate=1, access_log=access_log)
        return self.base

    def close(self):
        if self.server is not None:
            self.server.terminate()
            self.server.wait()

    def run(self, argv, env=None):
        """Runs one client; gives (seconds, peak resident MiB). A failure ends the benchmark."""
        with tempfile.NamedTemporaryFile("r") as result:
            os.sync()
            start = time.perf_counter()
            process = subprocess.run(["taskset", "-c", self.client_cpus, self.tool("peak_memory"), result.name, *argv],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
            seconds = time.perf_counter() - start
            if process.returncode != 0:
                sys.exit(f"{self.script}: {argv[0]} failed ({process.returncode}): "
                         f"{process.stderr.decode(errors='replace').strip()[:2000]}")
            return seconds, int(result.read()) / 1024

    def fresh(self, name):
        directory = os.path.join(self.workdir, name)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        return directory

    def row(self, scenario, client, files, times, peak):
        """Adds the row of the median of `times` for `files` files; gives (seconds, files per second)."""
        seconds = statistics.median(times)
        self.rows.append((scenario, client, files / seconds, peak, seconds))
        return seconds, files / seconds

    def print_table(self):
        width = max(32, *(len(client) for _, client, *_ in self.rows))
        print(f"{'scenario':<24} {'client':<{width}} {'files/s':>9} {'peak MiB':>9} {'seconds':>8}")
        for scenario, client, rate, peak, seconds in self.rows:
            print(f"{scenario:<24} {client:<{width}} {rate:>9.0f} {peak:>9.1f} {seconds:>8.3f}")
        print()
