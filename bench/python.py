#!/usr/bin/env python3
"""What the Python package costs against the library itself: vek-gen's
program kind (50 MB by default) read whole into memory, then tokenized and
every expression's span read, in order, by vek-walk (the C++ loop over
<vek/vek.hpp>) and by the package (vek.tokenize and
Expressions.iter_spans, the ends summed from each block's buffer). Each
process does --runs runs, the first of them on memory it has never
touched; processes alternate, --rounds of each. It prints the median time of
the first runs and of the others for each side and their ratios, the peak
resident memory of each (from vek-peak, so that what this script holds is
not counted) per source byte, and, for a reader who wants them, what
spans() whole and a walk of the items (e.span for e in expressions) cost.

    python3 bench/python.py BUILD_DIR [--gen VEK_GEN] [--mb 50] [--runs 5] [--rounds 3]
                            [--package DIR]

BUILD_DIR is a build of the bench preset (vek-gen, vek-walk, vek-peak).
Without --package, the package is installed by pip into BUILD_DIR/python.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The Python side, run in a process of its own: the same work as vek-walk's.
CHILD = r"""
import sys, time, vek
path, runs, extra = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "extra"
with open(path, "rb") as f:
    source = f.read()
times = []
expressions = None
for _ in range(runs):
    expressions = None  # as vek-walk's list, gone before the next run
    t0 = time.perf_counter()
    expressions = vek.tokenize(source)
    ends = 0
    for block in expressions.iter_spans():
        ends += sum(memoryview(block).cast("B").cast("Q")[1::6])
    times.append(time.perf_counter() - t0)
    count = len(expressions)
if extra:
    t0 = time.perf_counter()
    whole = expressions.spans()
    assert sum(memoryview(whole).cast("B").cast("Q")[1::6]) == ends
    times.append(time.perf_counter() - t0)
    t0 = time.perf_counter()
    assert sum(e.span.end for e in expressions) == ends
    times.append(time.perf_counter() - t0)
print(" ".join("%.6f" % t for t in times), count, ends)
"""


def measured(build, argv):
    """The times printed by one process, its count and sum, and its peak RSS in bytes."""
    with tempfile.NamedTemporaryFile() as report:
        out = subprocess.run([os.path.join(build, "bench", "vek-peak"), report.name] + argv,
                             check=True, capture_output=True, text=True).stdout.split()
        peak = int(open(report.name).read())
    return [float(t) for t in out[:-2]], (int(out[-2]), int(out[-1])), peak


def install(target):
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                    "--disable-pip-version-check", "--quiet", "--upgrade", "--target", target,
                    os.path.join(HERE, "..", "python")], check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--gen")
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--package")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    gen = a.gen or os.path.join(build, "bench", "vek-gen")
    package = a.package or os.path.join(build, "python")
    if not a.package:
        print(f"  installing the package into {package}", file=sys.stderr, flush=True)
        install(package)
    os.environ["PYTHONPATH"] = package  # for the Python side, started by vek-peak
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "program.vek")
        with open(path, "wb") as f:
            subprocess.run([gen, "program", str(int(a.mb * 1e6))], stdout=f, check=True)
        size = os.path.getsize(path)
        sides = {"C++": [os.path.join(build, "bench", "vek-walk"), path, str(a.runs)],
                 "Python": [sys.executable, "-c", CHILD, path, str(a.runs), "plain"]}
        first = {s: [] for s in sides}
        rest = {s: [] for s in sides}
        peaks = {s: [] for s in sides}
        results = set()
        for _ in range(a.rounds):
            for side, argv in sides.items():
                times, result, peak = measured(build, argv)
                first[side].append(times[0])
                rest[side] += times[1:]
                peaks[side].append(peak)
                results.add(result)
        if len(results) != 1:
            sys.exit(f"the two sides disagree: {sorted(results)}")
        (count, _), = results
        extra, _, _ = measured(build, sides["Python"][:-1] + ["extra"])
    print(f"program, {size / 1e6:.0f} MB, {count} expressions: tokenized and every span read")
    print(f"{'':8} {'first run':>10} {'others':>10} {'peak':>9} {'per byte':>9}")
    for side in sides:
        print(f"{side:8} {statistics.median(first[side]) * 1e3:8.1f}ms "
              f"{statistics.median(rest[side]) * 1e3:8.1f}ms {max(peaks[side]) / 1e6:7.1f}MB "
              f"{max(peaks[side]) / size:9.2f}")
    ratio = [statistics.median(t["Python"]) / statistics.median(t["C++"]) for t in (first, rest)]
    print(f"Python / C++: first run {ratio[0]:.2f}, others {ratio[1]:.2f}, peak "
          f"{max(peaks['Python']) / max(peaks['C++']):.2f}")
    spans, items = extra[-2:]
    print(f"beside the tokenizing: spans() whole {spans * 1e3:.1f}ms, the items walked (e.span for "
          f"e in expressions) {items * 1e3:.1f}ms")


main()
