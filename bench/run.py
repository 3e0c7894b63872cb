#!/usr/bin/env python3
"""Benchmark of the vek driver against the copy floor and the I/O limit.

For every kind of source it generates a file of the given size, runs `vek`,
the floor (`cat sample.vek expected-output > file`, the cost of copying the
bytes that vek must read and write) and the limit (`vek-io`, which does the
input and output vek does, scratch file included, and computes nothing) in
turn, interleaved, with standard output to a file on the file system of the
temporary directory, and prints the median wall times, vek's ratios to both,
vek's peak resident memory per input byte, whether vek's output equals the
plain reference implementation's, and how the time grows at four times the
size (from the medians, and from the best runs, which shared machines
disturb least). Then it runs vek and `cat` of a 1 KB source and its output
many times and prints the CPU time of each run and their ratio.

With --tokenize it also times vek-tokenize on each source, as text (whose
output must equal vek's) and as JSON Lines, and prints both as ratios to vek.

    python3 bench/run.py [--size BYTES] [--runs N] [--kinds program,spaces,...] [--tokenize]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = ["program", "spaces", "strings", "onebig", "deep"]


def timed(argv, cwd, out_path):
    """Wall time in seconds and peak resident memory in bytes of one run.

    Each run starts with no output file and no dirty pages waiting to be
    written, so that one run does not pay for the writeback of another.
    """
    if os.path.exists(out_path):
        os.remove(out_path)
    os.sync()
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdout=out)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {proc.returncode} in {cwd}")
    return wall, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


def generate(kind, size, bin_dir, cwd):
    """sample.vek of the kind and size, and the reference's output for it."""
    os.makedirs(cwd)
    with open(os.path.join(cwd, "sample.vek"), "wb") as f:
        subprocess.run([os.path.join(bin_dir, "bench", "vek-gen"), kind, str(size)],
                       stdout=f, check=True)
    with open(os.path.join(cwd, "expected"), "wb") as f:
        subprocess.run([os.path.join(bin_dir, "bench", "vek-reference")], cwd=cwd, stdout=f,
                       check=True)


def measure(kind, size, runs, bin_dir, vek_path, work, tokenize=False):
    cwd = os.path.join(work, f"{kind}-{size}")
    print(f"  generating {kind} ({size} bytes), then {runs} runs of each command", file=sys.stderr,
          flush=True)
    generate(kind, size, bin_dir, cwd)
    source = os.path.join(cwd, "sample.vek")
    rewritten = subprocess.run([os.path.join(bin_dir, "bench", "vek-reference"),
                                "--rewritten-size"], cwd=cwd, check=True, capture_output=True,
                               text=True).stdout.strip()
    output = str(os.path.getsize(os.path.join(cwd, "expected")))
    vek = [vek_path]
    floor = ["cat", "sample.vek", "expected"]
    limit = [os.path.join(bin_dir, "bench", "vek-io"), rewritten, output]
    tool = os.path.join(os.path.dirname(vek_path), "vek-tokenize")
    floor_times, limit_times, vek_times, rss, text_times, json_times = [], [], [], [], [], []
    for _ in range(runs):
        floor_times.append(timed(floor, cwd, os.path.join(cwd, "out.floor"))[0])
        limit_times.append(timed(limit, cwd, os.path.join(cwd, "out.limit"))[0])
        wall, peak, _ = timed(vek, cwd, os.path.join(cwd, "out.vek"))
        vek_times.append(wall)
        rss.append(peak)
        if tokenize:
            text_times.append(timed([tool, "sample.vek"], cwd, os.path.join(cwd, "out.text"))[0])
            json_times.append(timed([tool, "--format=json", "sample.vek"], cwd,
                                    os.path.join(cwd, "out.json"))[0])
    ok = filecmp.cmp(os.path.join(cwd, "out.vek"), os.path.join(cwd, "expected"), shallow=False)
    if tokenize:
        ok = ok and filecmp.cmp(os.path.join(cwd, "out.text"), os.path.join(cwd, "expected"),
                                shallow=False)
    input_bytes = os.path.getsize(source)
    shutil.rmtree(cwd)
    return {
        "floor": statistics.median(floor_times),
        "limit": statistics.median(limit_times),
        "vek": statistics.median(vek_times),
        "vek_best": min(vek_times),
        "rss": max(rss) / input_bytes,
        "ok": ok,
        "text": statistics.median(text_times) if tokenize else 0.0,
        "json": statistics.median(json_times) if tokenize else 0.0,
    }


def small(runs, bin_dir, vek_path, work):
    """CPU seconds per run of vek and of cat on a 1 KB program, best of three rounds."""
    cwd = os.path.join(work, "small")
    print(f"  {runs} runs of each command on a 1 KB source, three rounds", file=sys.stderr, flush=True)
    generate("program", 1000, bin_dir, cwd)
    out = os.path.join(cwd, "out")
    best = {"vek": float("inf"), "cat": float("inf")}
    for _ in range(3):
        spent = {"vek": 0.0, "cat": 0.0}
        for _ in range(runs):
            spent["cat"] += timed(["cat", "sample.vek", "expected"], cwd, out)[2]
            spent["vek"] += timed([vek_path], cwd, out)[2]
        for name in best:
            best[name] = min(best[name], spent[name] / runs)
    shutil.rmtree(cwd)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=lambda v: int(float(v)), default=50_000_000,
                        help="source size in bytes (5e6 will do)")
    parser.add_argument("--runs", type=int, default=5, help="interleaved runs of each command")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--no-growth", action="store_true", help="skip the runs at 4x the size")
    parser.add_argument("--no-build", action="store_true", help="use build/bench as it is")
    parser.add_argument("--vek", help="the vek to measure (default: the bench build's)")
    parser.add_argument("--tokenize", action="store_true",
                        help="also time vek-tokenize, as text and as JSON, against vek")
    parser.add_argument("--small-runs", type=int, default=300,
                        help="runs of each command on the 1 KB source (0: none)")
    args = parser.parse_args()

    bin_dir = os.path.join(ROOT, "build", "bench")
    vek_path = os.path.abspath(args.vek) if args.vek else os.path.join(bin_dir, "vek")
    if not args.no_build:
        print("building the bench preset", file=sys.stderr, flush=True)
        subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)

    work = tempfile.mkdtemp(prefix="vek-bench-")
    try:
        print(f"size {args.size} bytes, median of {args.runs} interleaved runs")
        print(f"{'kind':<8} {'floor s':>8} {'limit s':>8} {'vek s':>8} {'vek/floor':>9} "
              f"{'vek/limit':>9} {'RSS/byte':>8} {'output':>6} {'growth 4x':>9} {'(best)':>6}"
              + (f" {'text/vek':>8} {'json/vek':>8}" if args.tokenize else ""))
        all_ok = True
        for kind in args.kinds.split(","):
            base = measure(kind, args.size, args.runs, bin_dir, vek_path, work, args.tokenize)
            growth = best = ""
            if not args.no_growth:
                big = measure(kind, 4 * args.size, args.runs, bin_dir, vek_path, work)
                growth = f"{big['vek'] / base['vek']:.2f}"
                best = f"{big['vek_best'] / base['vek_best']:.2f}"
                base["ok"] = base["ok"] and big["ok"]
            all_ok = all_ok and base["ok"]
            print(f"{kind:<8} {base['floor']:8.3f} {base['limit']:8.3f} {base['vek']:8.3f} "
                  f"{base['vek'] / base['floor']:9.2f} {base['vek'] / base['limit']:9.2f} "
                  f"{base['rss']:8.2f} {'right' if base['ok'] else 'WRONG':>6} "
                  f"{growth:>9} {best:>6}"
                  + (f" {base['text'] / base['vek']:8.2f} {base['json'] / base['vek']:8.2f}"
                     if args.tokenize else ""), flush=True)
        if args.small_runs > 0:
            cpu = small(args.small_runs, bin_dir, vek_path, work)
            print(f"1 KB source, CPU per run over {args.small_runs} runs (best of 3 rounds): "
                  f"vek {cpu['vek'] * 1e3:.3f} ms, cat {cpu['cat'] * 1e3:.3f} ms, "
                  f"vek/cat {cpu['vek'] / cpu['cat']:.2f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
