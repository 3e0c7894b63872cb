#!/usr/bin/env python3
"""What vek-check costs on large sources: for each kind vek-gen makes (50 MB
by default), `vek-check FILE` against `vek-tokenize --format=json FILE` on the
same file, interleaved, output to /dev/null: the medians of their CPU time
(user and system) and wall time, and the peak resident memory of each (from
a run started by a small interpreter of its own, so that what this script
holds is not counted).

    python3 bench/check.py BUILD_DIR [--gen VEK_GEN] [--mb 50] [--runs 3] [--kinds program strings ...]
"""
import argparse, os, statistics, subprocess, sys, tempfile, time

SPAWN = ("import os, subprocess, sys\n"
         "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)\n"
         "_, status, usage = os.wait4(p.pid, 0)\n"
         "print(usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, file=sys.stderr)\n")

def run(argv):
    """Wall seconds, CPU seconds and peak RSS in bytes of one run."""
    t0 = time.perf_counter()
    r = subprocess.run([sys.executable, "-c", SPAWN] + argv, capture_output=True, text=True)
    wall = time.perf_counter() - t0
    cpu, peak = r.stderr.split()[-2:]
    return wall, float(cpu), int(peak)

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build"); ap.add_argument("--gen"); ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--kinds", nargs="*", default=["program", "spaces", "strings", "onebig", "deep"])
    a = ap.parse_args()
    check = os.path.join(a.build, "vek-check"); tok = os.path.join(a.build, "vek-tokenize")
    gen = a.gen or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bench", "bench", "vek-gen")
    size = int(a.mb * 1e6)
    print(f"{'kind':8} {'check CPU':>10} {'json CPU':>9} {'ratio':>6} {'check wall':>11} {'json wall':>10} "
          f"{'check peak':>11} {'json peak':>10}")
    with tempfile.TemporaryDirectory() as work:
        for kind in a.kinds:
            path = os.path.join(work, kind + ".vek")
            with open(path, "wb") as f:
                subprocess.run([gen, kind, str(size)], stdout=f, check=True)
            rows = {"check": [], "json": []}
            for _ in range(a.runs):
                rows["check"].append(run([check, path]))
                rows["json"].append(run([tok, "--format=json", path]))
            m = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in rows.items()}
            c, j = m["check"], m["json"]
            print(f"{kind:8} {c[1]*1e3:8.0f}ms {j[1]*1e3:7.0f}ms {c[1]/j[1]:6.2f} {c[0]*1e3:9.0f}ms {j[0]*1e3:8.0f}ms "
                  f"{c[2]/1e6:8.1f} MB {j[2]/1e6:7.1f} MB")
            os.unlink(path)

main()
