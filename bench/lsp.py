#!/usr/bin/env python3
"""What vek-lsp costs a user: a didOpen of a large program document to its
published diagnostics, against vek-tokenize --format=json on the same bytes;
a one-character edit in its middle to its diagnostics, and the semantic
tokens delta after it, against the same on a 10 KB document; the server's
peak RSS after the open, its folding ranges, its semantic tokens and 100
edits; a double quote typed near the top of a 2 MB program, to its bounded
publication; and the peak RSS over 40 whole-text changes of
20 MB all written before it reads the first.  Medians of interleaved runs, in
wall-clock time and in the server's own CPU time.  The documents are vek-gen's
program kind (from a build of the bench preset) with the commas and colons of
its strings made spaces, so that they hold next to no diagnostics.

    python3 bench/lsp.py BUILD_DIR [--gen VEK_GEN] [--mb 10] [--runs 5] [--burst-mb 20] [--burst 40]
"""
import argparse, json, os, re, resource, statistics, subprocess, sys, tempfile, time

def frame(o):
    b = json.dumps(o).encode()
    return b"Content-Length: %d\r\n\r\n" % len(b) + b

class Server:
    def __init__(self, exe):
        self.p = subprocess.Popen([exe, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0
    def send(self, o):
        self.write(frame(o))
    def write(self, framed):
        self.p.stdin.write(framed); self.p.stdin.flush()
    def cpu(self):
        # Nanoseconds on a CPU, all threads: finer than the clock ticks of stat.
        return int(open(f"/proc/{self.p.pid}/schedstat").read().split()[0]) / 1e9
    def read(self):
        return self.read_sized()[0]
    def read_sized(self):
        """The next message, and its body's size in bytes."""
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self.p.stdout.read(1)
        n = int(header.split(b":")[1])
        return json.loads(self.p.stdout.read(n)), n
    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            m = self.read()
            if m.get("id") == self.next_id: return m
    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})
    def until_diagnostics(self):
        while True:
            m = self.read()
            if m.get("method") == "textDocument/publishDiagnostics": return m
    def close(self):
        self.request("shutdown", None); self.notify("exit", None); self.p.wait()

def program(gen, size):
    text = subprocess.run([gen, "program", str(size), "1"], check=True, capture_output=True).stdout.decode()
    return re.sub(r'"[^"]*"', lambda m: m.group(0).replace(",", " ").replace(":", " "), text)

def middle_digit(text):
    """The line and character of a digit near the middle of an ASCII text."""
    at = len(text) // 2
    while not text[at].isdigit(): at += 1
    line = text.count("\n", 0, at)
    return line, at - (text.rfind("\n", 0, at) + 1)

def session(exe, text, edits=1):
    """Wall and CPU seconds of the open, and medians of the edits' and the
    deltas' after it; the number of diagnostics published on the open."""
    s = Server(exe)
    s.request("initialize", {"capabilities": {"general": {"positionEncodings": ["utf-16"]}}})
    uri = "file:///bench.vek"
    opening = frame({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "languageId": "vek", "version": 1, "text": text}}})
    c0, t0 = s.cpu(), time.perf_counter()
    s.write(opening)
    d = s.until_diagnostics()
    opened = (time.perf_counter() - t0, s.cpu() - c0)
    t0 = time.perf_counter()
    s.request("textDocument/foldingRange", {"textDocument": {"uri": uri}})
    folded = time.perf_counter() - t0
    full = s.request("textDocument/semanticTokens/full", {"textDocument": {"uri": uri}})["result"]
    line, character = middle_digit(text)
    times, deltas, sizes = [], [], []
    c0 = s.cpu()
    for k in range(edits):
        change = frame({"jsonrpc": "2.0", "method": "textDocument/didChange",
                        "params": {"textDocument": {"uri": uri, "version": 2 + k},
                                   # A space into a number, then out again: a token split and joined.
                                   "contentChanges": [{"range": {"start": {"line": line, "character": character},
                                                                 "end": {"line": line, "character": character + k % 2}},
                                                       "text": "" if k % 2 else " "}]}})
        t0 = time.perf_counter()
        s.write(change)
        s.until_diagnostics()
        times.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        delta = s.request("textDocument/semanticTokens/full/delta", {"textDocument": {"uri": uri}, "previousResultId": full["resultId"]})["result"]
        deltas.append(time.perf_counter() - t0)
        sizes.append(sum(len(e["data"]) for e in delta.get("edits", [])) if "edits" in delta else len(delta["data"]))
        full = {"resultId": delta["resultId"]}
    edit_cpu = (s.cpu() - c0) / edits
    s.close()
    return opened, statistics.median(times[1:] or times), statistics.median(deltas), len(d["params"]["diagnostics"]), edit_cpu, max(sizes), folded, times[0]

def back_to_back(exe, text, changes):
    """The server's peak RSS over a session of `changes` whole-text changes
    to `text`, all written before it reads the first: its input is a file
    in memory that holds the whole session, so that what it reads ahead of
    its turn is there to read."""
    uri = "file:///burst.vek"
    fd = os.memfd_create("vek-lsp-session")
    with open(fd, "wb", closefd=False) as f:
        f.write(frame({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}}))
        f.write(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                       "params": {"textDocument": {"uri": uri, "languageId": "vek", "version": 1, "text": ""}}}))
        for k in range(changes):
            f.write(frame({"jsonrpc": "2.0", "method": "textDocument/didChange",
                           "params": {"textDocument": {"uri": uri, "version": 2 + k},
                                      "contentChanges": [{"text": text}]}}))
        f.write(frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown", "params": None}))
        f.write(frame({"jsonrpc": "2.0", "method": "exit", "params": None}))
    os.lseek(fd, 0, os.SEEK_SET)
    # The peak a child's usage gives counts what it held before its exec, a
    # copy of the process that forked it: the server is started by a fresh,
    # small interpreter, which tells what the server's usage gives.
    spawn = ("import os, subprocess, sys\n"
             "p = subprocess.Popen(sys.argv[1:])\n"
             "_, status, usage = os.wait4(p.pid, 0)\n"
             "print(os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024, file=sys.stderr)\n")
    r = subprocess.run([sys.executable, "-c", spawn, exe, "--stdio"], stdin=fd, capture_output=True)
    os.close(fd)
    status, peak = map(int, r.stderr.split()[-2:])
    published = r.stdout.count(b"textDocument/publishDiagnostics")
    if status != 0 or published != changes + 1:
        sys.exit(f"vek-lsp ended with {status} after {published} diagnostics of {changes + 1}")
    return peak

def quote_near_top(exe, gen, size):
    """A double quote typed at the start of the second line of a program of
    vek-gen's kind as it is made (its strings' commas and colons kept): the
    time from the change written to its publication read, the publication's
    size in bytes and how many diagnostics it holds, and how many the
    document has."""
    text = subprocess.run([gen, "program", str(size), "1"], check=True, capture_output=True).stdout.decode()
    s = Server(exe)
    s.request("initialize", {"capabilities": {}})
    uri = "file:///quote.vek"
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "vek", "version": 1, "text": text}})
    s.until_diagnostics()
    t0 = time.perf_counter()
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
              "contentChanges": [{"range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 0}},
                                  "text": '"'}]})
    while True:
        m, n = s.read_sized()
        if m.get("method") == "textDocument/publishDiagnostics": break
    took = time.perf_counter() - t0
    shown = m["params"]["diagnostics"]
    more = re.match(r"(\d+) more diagnostics not shown", shown[-1]["message"]) if shown else None
    total = len(shown) - 1 + int(more.group(1)) if more else len(shown)
    s.close()
    return took, n, len(shown), total

def tokenize_json(tok, path):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run([tok, "--format=json", path], stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

# Holds `fraction` of the memory available, every page touched and then
# every other 4 KiB page given back, as a long-running machine's memory is:
# free pages scattered, so that a request for a large contiguous block must
# wait for the kernel to compact. Prints a line once it holds it, then waits.
FRAGMENTER = r"""
import mmap, sys, time
fraction = float(sys.argv[1])
avail = [int(l.split()[1]) * 1024 for l in open("/proc/meminfo") if l.startswith("MemAvailable:")][0]
size = int(avail * fraction) // 8192 * 8192
m = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
for at in range(0, size, 4096):
    m[at] = 1
for at in range(4096, size, 8192):
    m.madvise(mmap.MADV_DONTNEED, at, 4096)
print(size, flush=True)
time.sleep(3600)
"""

def fragmented_opens(exe, tok, text, path, fraction, opens):
    """Wall times of `opens` opens (to their diagnostics) and of vek-tokenize
    --format=json of the same bytes, interleaved, while a helper process
    holds memory fragmented."""
    helper = subprocess.Popen([sys.executable, "-c", FRAGMENTER, str(fraction)], stdout=subprocess.PIPE, text=True)
    try:
        held = int(helper.stdout.readline())
        walls, jsons = [], []
        for _ in range(opens):
            (o, _), *_ = session(exe, text, 1)
            walls.append(o)
            jsons.append(tokenize_json(tok, path)[0])
        return held, walls, jsons
    finally:
        helper.kill()
        helper.wait()

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build"); ap.add_argument("--gen"); ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--runs", type=int, default=5); ap.add_argument("--edits", type=int, default=21)
    ap.add_argument("--burst-mb", type=float, default=20); ap.add_argument("--burst", type=int, default=40)
    ap.add_argument("--fragment", type=float, default=0.6,
                    help="the share of available memory held fragmented for the last opens (0: none)")
    ap.add_argument("--fragmented-opens", type=int, default=10)
    a = ap.parse_args()
    exe = os.path.join(a.build, "vek-lsp"); tok = os.path.join(a.build, "vek-tokenize")
    gen = a.gen or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bench", "bench", "vek-gen")
    big, small = program(gen, int(a.mb * (1 << 20))), program(gen, 10 << 10)
    with tempfile.NamedTemporaryFile(suffix=".vek", delete=False) as f:
        f.write(big.encode()); path = f.name
    rows = {k: [] for k in ("first", "fold", "open", "open_cpu", "json", "json_cpu", "edit", "edit10k", "edit_cpu", "edit10k_cpu", "delta", "delta10k")}
    for _ in range(a.runs):
        (o, oc), e, dl, n, ec, size, fo, first = session(exe, big, a.edits)
        rows["first"].append(first); rows["fold"].append(fo); rows["open"].append(o); rows["open_cpu"].append(oc); rows["edit"].append(e); rows["delta"].append(dl); rows["edit_cpu"].append(ec)
        w, c = tokenize_json(tok, path)
        rows["json"].append(w); rows["json_cpu"].append(c)
        _, e, dl, _, ec, _, _, _ = session(exe, small, a.edits)
        rows["edit10k"].append(e); rows["delta10k"].append(dl); rows["edit10k_cpu"].append(ec)
    m = {k: statistics.median(v) for k, v in rows.items()}
    print(f"document {len(big) / (1 << 20):.1f} MB, {n} diagnostics")
    print(f"didOpen to diagnostics {m['open']*1e3:.1f} ms (CPU {m['open_cpu']*1e3:.0f} ms); "
          f"vek-tokenize --format=json {m['json']*1e3:.1f} ms (CPU {m['json_cpu']*1e3:.0f} ms); "
          f"ratio {m['open']/m['json']:.2f} (CPU {m['open_cpu']/max(m['json_cpu'], 1e-9):.2f})")
    print(f"the first folding ranges after it (the expressions made) {m['fold']*1e3:.1f} ms")
    print(f"the first edit, its gap moved from the end to the middle, {m['first']*1e3:.1f} ms; the ones after it:")
    print(f"edit to diagnostics {m['edit']*1e3:.3f} ms; on 10 KB {m['edit10k']*1e3:.3f} ms; ratio {m['edit']/m['edit10k']:.2f} "
          f"(server CPU an edit and its delta, the first included, {m['edit_cpu']*1e3:.2f} ms vs {m['edit10k_cpu']*1e3:.2f} ms)")
    print(f"semantic delta {m['delta']*1e3:.3f} ms; on 10 KB {m['delta10k']*1e3:.3f} ms; ratio {m['delta']/m['delta10k']:.2f}; "
          f"largest delta {size} integers")
    s = Server(exe)
    s.request("initialize", {"capabilities": {}})
    s.notify("textDocument/didOpen", {"textDocument": {"uri": "file:///m.vek", "languageId": "vek", "version": 1, "text": big}})
    s.until_diagnostics()
    s.request("textDocument/foldingRange", {"textDocument": {"uri": "file:///m.vek"}})
    s.request("textDocument/semanticTokens/full", {"textDocument": {"uri": "file:///m.vek"}})
    line, character = middle_digit(big)
    for k in range(100):
        s.notify("textDocument/didChange", {"textDocument": {"uri": "file:///m.vek", "version": 2 + k},
                  "contentChanges": [{"range": {"start": {"line": line, "character": character},
                                                "end": {"line": line, "character": character}}, "text": "1"}]})
        s.until_diagnostics()
    status = open(f"/proc/{s.p.pid}/status").read()
    peak = int([l for l in status.splitlines() if l.startswith("VmHWM")][0].split()[1]) * 1024
    s.close()
    budget = 50e6 + 5 * len(big)
    print(f"peak RSS after the open, its folding ranges, its semantic tokens and 100 edits {peak/1e6:.0f} MB; "
          f"budget {budget/1e6:.0f} MB")
    quotes = [quote_near_top(exe, gen, 2 << 20) for _ in range(a.runs)]
    took = statistics.median(q[0] for q in quotes)
    _, size, shown, total = quotes[0]
    print(f'a " typed near the top of 2 MB: published in {took*1e3:.1f} ms, {size/1e6:.2f} MB, '
          f"{shown} diagnostics shown of {total}")
    burst = program(gen, int(a.burst_mb * (1 << 20)))
    peak = back_to_back(exe, burst, a.burst)
    print(f"peak RSS over {a.burst} whole-text changes of {len(burst) / (1 << 20):.0f} MB written back to back "
          f"{peak/1e6:.0f} MB")
    if a.fragment > 0:
        held, walls, jsons = fragmented_opens(exe, tok, big, path, a.fragment, a.fragmented_opens)
        json_median = statistics.median(jsons)
        print(f"with {held / 1e9:.1f} GB held fragmented (every other 4 KiB page free): {len(walls)} opens, "
              f"median {statistics.median(walls)*1e3:.1f} ms, slowest {max(walls)*1e3:.1f} ms; "
              f"vek-tokenize --format=json median {json_median*1e3:.1f} ms; slowest open over it "
              f"{max(walls) / json_median:.2f}")
    os.unlink(path)

main()
