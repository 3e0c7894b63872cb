#!/usr/bin/env python3
"""Benchmark of the vek driver against the copy floor and the I/O limit.

For every kind of source it generates a file of the given size and runs
`vek`, the floor (`cat sample.vek expected-output`, the cost of copying the
bytes that vek must read and write) and the limit (`vek-io`, which does the
input and output vek does, scratch file included, and computes nothing) in
turn, interleaved, each once with standard output to a file on the file
system of the temporary directory and once to /dev/null. It prints a line
per kind and destination: the median wall time and the median CPU time
(user and system, the process and all its threads, as the kernel accounts
it at exit) of each command, vek's wall time over the floor's, vek's wall
time and CPU time over the limit's, vek's peak resident memory per input
byte (from a run of its own under vek-peak, which forks it from a process
far smaller than this script), whether vek's output to the file equals the
plain reference implementation's, and how vek's wall time grows at four
times the size (from the medians, and from the best runs, which shared
machines disturb least).

With --tokenize it also runs vek-tokenize on each source, interleaved with
the rest, and prints a line per kind: its text output's wall and CPU time
over vek's (both to a file; the output must equal vek's), the size of its
JSON Lines output, the rate at which it writes that output to /dev/null in
GB/s of its own output, and its wall time writing the JSON to a file over
that of `cat` copying the same JSON to another file.

Then it runs vek and `cat` of a 1 KB source and its output many times and
prints the CPU time of each run and their ratio (--small-runs); runs
`vek-tokenize FILE...` and `cat FILE...` on many small programs (1 to 8 KB
each, all named on one command line, output to /dev/null) and prints the
median CPU time of each and their ratio (--files); and runs vek-micro's
document benchmarks and prints, per kind, the time of a one-byte edit in the
middle of a 50 MB document, that of tokenizing the whole source in memory,
and the edit's share of it as 1/N (--document).

    python3 bench/run.py [--size BYTES] [--runs N] [--kinds program,spaces,...] [--tokenize]
                         [--files N] [--no-document]
"""
import argparse
import concurrent.futures
import filecmp
import json
import os
import re
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = ["program", "spaces", "strings", "onebig", "deep"]
DESTINATIONS = ["file", "null"]
COMMANDS = ["floor", "limit", "vek"]


def timed(argv, cwd, out_path):
    """Wall time and CPU time in seconds of one run.

    The CPU time is user plus system time from the rusage wait4 returns: the
    process and all its threads, what `perf stat -e task-clock` counts. Each
    run starts with no dirty pages waiting to be written, and one to a file
    with no output file, so that one run does not pay for the writeback of
    another; /dev/null is opened as it is.
    """
    if out_path != os.devnull and os.path.exists(out_path):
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
    return wall, usage.ru_utime + usage.ru_stime


def instructions(argv, cwd):
    """Instructions one run executes, counted by callgrind (the same count
    whatever else the machine does); None where valgrind is not installed."""
    if shutil.which("valgrind") is None:
        return None
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                         cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", run.stderr)
    return int(found.group(1)) if run.returncode == 0 and found else None


def peak(argv, cwd, out_path, bin_dir):
    """Peak resident memory in bytes of one run, started from vek-peak.

    The rusage of a child of this script reports no less than the script's
    own resident memory, which is more than vek holds on many sources;
    vek-peak is small and forks the command itself.
    """
    if out_path != os.devnull and os.path.exists(out_path):
        os.remove(out_path)
    report = os.path.join(cwd, "peak")
    with open(out_path, "wb") as out:
        status = subprocess.run([os.path.join(bin_dir, "bench", "vek-peak"), report] + argv,
                                cwd=cwd, stdout=out).returncode
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status} in {cwd}")
    with open(report) as f:
        return int(f.read())


def generate(kind, size, bin_dir, cwd):
    """sample.vek of the kind and size, and the reference's output for it."""
    os.makedirs(cwd)
    with open(os.path.join(cwd, "sample.vek"), "wb") as f:
        subprocess.run([os.path.join(bin_dir, "bench", "vek-gen"), kind, str(size)],
                       stdout=f, check=True)
    with open(os.path.join(cwd, "expected"), "wb") as f:
        subprocess.run([os.path.join(bin_dir, "bench", "vek-reference")], cwd=cwd, stdout=f,
                       check=True)


def measure(kind, size, runs, bin_dir, vek_path, work, tokenize=False, count=False):
    """Medians of the runs on one source, for each command and destination."""
    cwd = os.path.join(work, f"{kind}-{size}")
    print(f"  generating {kind} ({size} bytes), then {runs} runs of each command", file=sys.stderr,
          flush=True)
    generate(kind, size, bin_dir, cwd)
    source = os.path.join(cwd, "sample.vek")
    rewritten = subprocess.run([os.path.join(bin_dir, "bench", "vek-reference"),
                                "--rewritten-size"], cwd=cwd, check=True, capture_output=True,
                               text=True).stdout.strip()
    output = str(os.path.getsize(os.path.join(cwd, "expected")))
    argv = {
        "floor": ["cat", "sample.vek", "expected"],
        "limit": [os.path.join(bin_dir, "bench", "vek-io"), rewritten, output],
        "vek": [vek_path],
    }
    tool = os.path.join(os.path.dirname(vek_path), "vek-tokenize")
    walls = {(c, d): [] for c in COMMANDS for d in DESTINATIONS}
    cpus = {(c, d): [] for c in COMMANDS for d in DESTINATIONS}
    tok = {name: [] for name in ["text", "text_cpu", "text_null_cpu", "rw_cpu", "rw_null_cpu",
                                 "json_file", "json_cat", "json_null", "json_null_cpu"]}
    read_write = [os.path.join(bin_dir, "bench", "vek-io"), "-", output]
    for _ in range(runs):
        for dest in DESTINATIONS:
            for command in COMMANDS:
                out = os.path.join(cwd, f"out.{command}") if dest == "file" else os.devnull
                wall, cpu = timed(argv[command], cwd, out)
                walls[command, dest].append(wall)
                cpus[command, dest].append(cpu)
        if tokenize:
            wall, cpu = timed([tool, "sample.vek"], cwd, os.path.join(cwd, "out.text"))
            tok["text"].append(wall)
            tok["text_cpu"].append(cpu)
            tok["text_null_cpu"].append(timed([tool, "sample.vek"], cwd, os.devnull)[1])
            tok["rw_cpu"].append(timed(read_write, cwd, os.path.join(cwd, "out.rw"))[1])
            tok["rw_null_cpu"].append(timed(read_write, cwd, os.devnull)[1])
            json_argv = [tool, "--format=json", "sample.vek"]
            tok["json_file"].append(timed(json_argv, cwd, os.path.join(cwd, "out.json"))[0])
            tok["json_cat"].append(timed(["cat", "out.json"], cwd,
                                         os.path.join(cwd, "out.json-copy"))[0])
            wall, cpu = timed(json_argv, cwd, os.devnull)
            tok["json_null"].append(wall)
            tok["json_null_cpu"].append(cpu)
    ok = filecmp.cmp(os.path.join(cwd, "out.vek"), os.path.join(cwd, "expected"), shallow=False)
    input_bytes = os.path.getsize(source)
    rss = {d: peak(argv["vek"], cwd, os.path.join(cwd, "out.peak") if d == "file" else os.devnull,
                   bin_dir) for d in DESTINATIONS}
    result = {
        "ok": ok,
        "wall": {key: statistics.median(v) for key, v in walls.items()},
        "cpu": {key: statistics.median(v) for key, v in cpus.items()},
        "best": {d: min(walls["vek", d]) for d in DESTINATIONS},
        "rss": {d: rss[d] / input_bytes for d in DESTINATIONS},
    }
    result["ipb"] = {"vek": instructions(argv["vek"], cwd) if count else None}
    if tokenize and count:
        result["ipb"]["text"] = instructions([tool, "sample.vek"], cwd)
        result["ipb"]["json"] = instructions([tool, "--format=json", "sample.vek"], cwd)
    result["ipb"] = {k: (n / input_bytes if n else None) for k, n in result["ipb"].items()}
    if tokenize:
        result["tokenize"] = {name: statistics.median(v) for name, v in tok.items()}
        result["tokenize"]["text_ok"] = filecmp.cmp(os.path.join(cwd, "out.text"),
                                                    os.path.join(cwd, "out.vek"), shallow=False)
        result["tokenize"]["vek"] = result["wall"]["vek", "file"]
        result["tokenize"]["vek_cpu"] = result["cpu"]["vek", "file"]
        result["tokenize"]["json_bytes"] = os.path.getsize(os.path.join(cwd, "out.json"))
    shutil.rmtree(cwd)
    return result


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
            spent["cat"] += timed(["cat", "sample.vek", "expected"], cwd, out)[1]
            spent["vek"] += timed([vek_path], cwd, out)[1]
        for name in best:
            best[name] = min(best[name], spent[name] / runs)
    shutil.rmtree(cwd)
    return best


def many_files(count, rounds, bin_dir, tool, work):
    """Median wall and CPU seconds of vek-tokenize and of cat, each given every file at once.

    The files are programs of 1000 to 8000 bytes, each of its own seed, with
    short names relative to the working directory, so that the command line
    stays well inside the kernel's limit.
    """
    cwd = os.path.join(work, "files")
    os.makedirs(cwd)
    print(f"  generating {count} programs of 1 to 8 KB, then {rounds} rounds of each command",
          file=sys.stderr, flush=True)
    sizes = random.Random(count).choices(range(1000, 8001), k=count)
    names = [f"{i}.vek" for i in range(count)]
    gen = os.path.join(bin_dir, "bench", "vek-gen")

    def make(i):
        with open(os.path.join(cwd, names[i]), "wb") as f:
            subprocess.run([gen, "program", str(sizes[i]), str(i + 1)], stdout=f, check=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        list(pool.map(make, range(count)))
    argv = {"vek-tokenize": [tool] + names, "cat": ["cat"] + names}
    # The arguments, their pointers and the environment share the limit.
    need = sum(len(a) + 1 + 8 for a in argv["vek-tokenize"]) + sum(
        len(k) + len(v) + 2 + 8 for k, v in os.environ.items())
    if need > os.sysconf("SC_ARG_MAX") // 2:
        sys.exit(f"--files {count}: the command line would take {need} bytes, more than half "
                 f"the limit of {os.sysconf('SC_ARG_MAX')}")
    total = sum(os.path.getsize(os.path.join(cwd, n)) for n in names)
    walls = {name: [] for name in argv}
    cpus = {name: [] for name in argv}
    for r in range(rounds):
        order = list(argv) if r % 2 == 0 else list(reversed(argv))
        for name in order:
            wall, cpu = timed(argv[name], cwd, os.devnull)
            walls[name].append(wall)
            cpus[name].append(cpu)
    shutil.rmtree(cwd)
    return {
        "bytes": total,
        "wall": {name: statistics.median(v) for name, v in walls.items()},
        "cpu": {name: statistics.median(v) for name, v in cpus.items()},
    }


def document(bin_dir, kinds):
    """Per kind, the wall seconds of one edit of a document and of tokenizing its source."""
    print("  vek-micro's tokenize/ and document_edit/ benchmarks", file=sys.stderr, flush=True)
    run = subprocess.run([os.path.join(bin_dir, "bench", "vek-micro"),
                          "--benchmark_filter=^(tokenize|document_edit)/",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    found = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        family, kind = b["name"].split("/", 1)
        real = b["real_time"] * scale[b["time_unit"]]  # per iteration
        if family == "document_edit":
            # An iteration is an edit and its undoing; the items say how many.
            per_iteration = b["items_per_second"] * b["cpu_time"] * scale[b["time_unit"]]
            real /= per_iteration
        found.setdefault(kind, {})[family] = real
    return {k: found[k] for k in kinds if "tokenize" in found.get(k, {})
            and "document_edit" in found.get(k, {})}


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
                        help="also time vek-tokenize, as text against vek and as JSON")
    parser.add_argument("--small-runs", type=int, default=300,
                        help="runs of each command on the 1 KB source (0: none)")
    parser.add_argument("--files", type=int, default=10_000,
                        help="small programs given to vek-tokenize and cat at once (0: none)")
    parser.add_argument("--file-rounds", type=int, default=9,
                        help="interleaved rounds of each command on the small programs")
    parser.add_argument("--document", action=argparse.BooleanOptionalAction, default=True,
                        help="run vek-micro's edit and tokenize benchmarks")
    args = parser.parse_args()

    bin_dir = os.path.join(ROOT, "build", "bench")
    vek_path = os.path.abspath(args.vek) if args.vek else os.path.join(bin_dir, "vek")
    tool = os.path.join(os.path.dirname(vek_path), "vek-tokenize")
    kinds = args.kinds.split(",")
    if not args.no_build:
        print("building the bench preset", file=sys.stderr, flush=True)
        subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)

    work = tempfile.mkdtemp(prefix="vek-bench-")
    all_ok = True
    counted = {}
    try:
        print(f"size {args.size} bytes, median of {args.runs} interleaved runs; "
              f"seconds of wall time and of CPU time (user+sys)")
        print(f"{'':<13} {'floor (cat)':^15} {'limit (vek-io)':^15} {'vek':^15} "
              f"{'vek/floor':>9} {'vek/limit':^15} {'RSS/':>5} {'output':>6} "
              f"{'growth 4x':^13}")
        print(f"{'kind':<8} {'to':<4} " + f"{'wall':>7} {'CPU':>7} " * 3
              + f"{'wall':>9} {'wall':>7} {'CPU':>7} {'byte':>5} {'':>6} {'median':>6} {'best':>6}")
        tokenized = {}
        for kind in kinds:
            base = measure(kind, args.size, args.runs, bin_dir, vek_path, work, args.tokenize,
                           count=True)
            counted[kind] = base["ipb"]
            big = None
            if not args.no_growth:
                big = measure(kind, 4 * args.size, args.runs, bin_dir, vek_path, work)
                base["ok"] = base["ok"] and big["ok"]
            all_ok = all_ok and base["ok"]
            if args.tokenize:
                tokenized[kind] = base["tokenize"]
                all_ok = all_ok and base["tokenize"]["text_ok"]
            for dest in DESTINATIONS:
                wall = {c: base["wall"][c, dest] for c in COMMANDS}
                cpu = {c: base["cpu"][c, dest] for c in COMMANDS}
                growth = best = ""
                if big:
                    growth = f"{big['wall']['vek', dest] / wall['vek']:.2f}"
                    best = f"{big['best'][dest] / base['best'][dest]:.2f}"
                check = ("right" if base["ok"] else "WRONG") if dest == "file" else "-"
                print(f"{kind:<8} {dest:<4} "
                      + "".join(f"{wall[c]:7.3f} {cpu[c]:7.3f} " for c in COMMANDS)
                      + f"{wall['vek'] / wall['floor']:9.2f} {wall['vek'] / wall['limit']:7.2f} "
                      f"{cpu['vek'] / cpu['limit']:7.2f} {base['rss'][dest]:5.2f} {check:>6} "
                      f"{growth:>6} {best:>6}", flush=True)
        if args.tokenize:
            print(f"vek-tokenize, median of {args.runs} interleaved runs: text to a file over vek "
                  f"to a file (wall, CPU); its CPU over the read+write limit (vek-io -, the\n"
                  f"read and the write alone) to a file and to /dev/null; JSON to /dev/null in "
                  f"GB of its own output per second (wall, CPU), and to a file over cat of that "
                  f"JSON to a file")
            print(f"{'kind':<8} {'text/vek':>8} {'CPU':>6} {'output':>6} {'CPU/rw':>7} "
                  f"{'null':>6} {'JSON MB':>8} {'GB/s':>6} {'CPU':>6} {'JSON/cat':>8}")
            for kind, t in tokenized.items():
                print(f"{kind:<8} {t['text'] / t['vek']:8.2f} "
                      f"{t['text_cpu'] / t['vek_cpu']:6.2f} "
                      f"{'right' if t['text_ok'] else 'WRONG':>6} "
                      f"{t['text_cpu'] / t['rw_cpu']:7.2f} "
                      f"{t['text_null_cpu'] / t['rw_null_cpu']:6.2f} {t['json_bytes'] / 1e6:8.1f} "
                      f"{t['json_bytes'] / t['json_null'] / 1e9:6.2f} "
                      f"{t['json_bytes'] / t['json_null_cpu'] / 1e9:6.2f} "
                      f"{t['json_file'] / t['json_cat']:8.2f}", flush=True)
        if any(v is not None for c in counted.values() for v in c.values()):
            print("instructions per source byte (callgrind): vek, vek-tokenize's text and JSON")
            for kind, c in counted.items():
                shown = " ".join(f"{name} {v:.2f}" for name, v in c.items() if v is not None)
                print(f"{kind:<8} {shown}", flush=True)
        if args.small_runs > 0:
            cpu = small(args.small_runs, bin_dir, vek_path, work)
            print(f"1 KB source, CPU per run over {args.small_runs} runs (best of 3 rounds): "
                  f"vek {cpu['vek'] * 1e3:.3f} ms, cat {cpu['cat'] * 1e3:.3f} ms, "
                  f"vek/cat {cpu['vek'] / cpu['cat']:.2f}", flush=True)
        if args.files > 0:
            m = many_files(args.files, args.file_rounds, bin_dir, tool, work)
            cpu, wall = m["cpu"], m["wall"]
            print(f"{args.files} programs of 1 to 8 KB ({m['bytes'] / 1e6:.1f} MB) on one command "
                  f"line, to /dev/null, median of {args.file_rounds} rounds: CPU vek-tokenize "
                  f"{cpu['vek-tokenize'] * 1e3:.1f} ms, cat {cpu['cat'] * 1e3:.1f} ms, "
                  f"vek-tokenize/cat {cpu['vek-tokenize'] / cpu['cat']:.2f} "
                  f"(wall {wall['vek-tokenize'] * 1e3:.1f} ms, {wall['cat'] * 1e3:.1f} ms)",
                  flush=True)
        if args.document:
            found = document(bin_dir, kinds)
            print("a one-byte edit in the middle of a 50 MB document (vek-micro), "
                  "against tokenizing the whole source in memory, wall time")
            print(f"{'kind':<8} {'edit us':>10} {'tokenize ms':>11} {'edit/tokenize':>13}")
            for kind, t in found.items():
                edit, whole = t["document_edit"], t["tokenize"]
                share = f"1/{whole / edit:.0f}" if whole / edit >= 10 else f"1/{whole / edit:.2f}"
                print(f"{kind:<8} {edit * 1e6:10.2f} {whole * 1e3:11.2f} {share:>13}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
