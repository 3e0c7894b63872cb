#!/usr/bin/env python3
"""What vek-lsp costs a user: a didOpen of a large program document to its
published diagnostics, against vek-tokenize --format=json on the same bytes;
a one-character edit in its middle to its diagnostics, and the semantic
tokens delta after it, against the same on a 10 KB document; the server's
peak RSS after the open and 100 edits.  Medians of interleaved runs.

    python3 bench/lsp.py BUILD_DIR [--mb 10] [--runs 5]
"""
import argparse, json, os, resource, statistics, subprocess, sys, tempfile, time

def frame(o):
    b = json.dumps(o).encode()
    return b"Content-Length: %d\r\n\r\n" % len(b) + b

class Server:
    def __init__(self, exe):
        self.p = subprocess.Popen([exe, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0
    def send(self, o):
        self.p.stdin.write(frame(o)); self.p.stdin.flush()
    def read(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self.p.stdout.read(1)
        n = int(header.split(b":")[1])
        return json.loads(self.p.stdout.read(n))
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

def program(size):
    unit = '(define total:i64 (add 1 2.5 (mul 3 4)) "hello world")\n'
    return unit * (size // len(unit) + 1)

def session(exe, text, edits=1):
    s = Server(exe)
    s.request("initialize", {"capabilities": {"general": {"positionEncodings": ["utf-16"]}}})
    uri = "file:///bench.vek"
    t0 = time.perf_counter()
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "vek", "version": 1, "text": text}})
    d = s.until_diagnostics()
    opened = time.perf_counter() - t0
    full = s.request("textDocument/semanticTokens/full", {"textDocument": {"uri": uri}})["result"]
    line = text.count("\n") // 2
    times, deltas = [], []
    for k in range(edits):
        t0 = time.perf_counter()
        s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2 + k},
                  "contentChanges": [{"range": {"start": {"line": line, "character": 17},
                                                "end": {"line": line, "character": 18}}, "text": "7" if k % 2 else "8"}]})
        s.until_diagnostics()
        times.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        delta = s.request("textDocument/semanticTokens/full/delta", {"textDocument": {"uri": uri}, "previousResultId": full["resultId"]})["result"]
        deltas.append(time.perf_counter() - t0)
        full = {"resultId": delta["resultId"]}
    s.close()
    return opened, statistics.median(times), statistics.median(deltas), len(d["params"]["diagnostics"])

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build"); ap.add_argument("--mb", type=float, default=10); ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    exe = os.path.join(a.build, "vek-lsp"); tok = os.path.join(a.build, "vek-tokenize")
    big, small = program(int(a.mb * (1 << 20))), program(10 << 10)
    with tempfile.NamedTemporaryFile(suffix=".vek", delete=False) as f:
        f.write(big.encode()); path = f.name
    rows = {"open": [], "json": [], "edit": [], "edit10k": [], "delta": [], "delta10k": []}
    for _ in range(a.runs):
        o, e, dl, n = session(exe, big, 5)
        rows["open"].append(o); rows["edit"].append(e); rows["delta"].append(dl)
        t0 = time.perf_counter()
        subprocess.run([tok, "--format=json", path], stdout=subprocess.DEVNULL, check=True)
        rows["json"].append(time.perf_counter() - t0)
        _, e, dl, _ = session(exe, small, 5)
        rows["edit10k"].append(e); rows["delta10k"].append(dl)
    m = {k: statistics.median(v) for k, v in rows.items()}
    print(f"document {a.mb} MB, {n} diagnostics")
    print(f"didOpen to diagnostics {m['open']*1e3:.1f} ms; vek-tokenize --format=json {m['json']*1e3:.1f} ms; ratio {m['open']/m['json']:.2f}")
    print(f"edit to diagnostics {m['edit']*1e3:.2f} ms; on 10 KB {m['edit10k']*1e3:.2f} ms; ratio {m['edit']/m['edit10k']:.1f}")
    print(f"semantic delta {m['delta']*1e3:.2f} ms; on 10 KB {m['delta10k']*1e3:.2f} ms; ratio {m['delta']/m['delta10k']:.1f}")
    s = Server(exe)
    s.request("initialize", {"capabilities": {}})
    s.notify("textDocument/didOpen", {"textDocument": {"uri": "file:///m.vek", "languageId": "vek", "version": 1, "text": big}})
    s.until_diagnostics()
    for k in range(100):
        s.notify("textDocument/didChange", {"textDocument": {"uri": "file:///m.vek", "version": 2 + k},
                  "contentChanges": [{"range": {"start": {"line": 10, "character": 1}, "end": {"line": 10, "character": 1}}, "text": "x"}]})
        s.until_diagnostics()
    status = open(f"/proc/{s.p.pid}/status").read()
    peak = int([l for l in status.splitlines() if l.startswith("VmHWM")][0].split()[1]) * 1024
    s.close()
    budget = 50e6 + 5 * len(big)
    print(f"peak RSS after the open and 100 edits {peak/1e6:.0f} MB; budget {budget/1e6:.0f} MB")
    os.unlink(path)

main()
