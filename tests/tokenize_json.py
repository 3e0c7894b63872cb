#!/usr/bin/env python3
"""vek-tokenize --format=json on random bytes, read back with a real JSON
parser: every line is valid JSON, and the bytes it gives back ("text" as
UTF-8, or "base64") are exactly the lines of the plain text output.

    tokenize_json.py [EMULATOR...] VEK_TOKENIZE
"""
import base64
import json
import os
import random
import subprocess
import sys
import tempfile

tool = sys.argv[1:]
rng = random.Random(2026)
alphabet = b'(()))""\'[],\n\t\r a1:\x00\xc3\xa9\xff\x7f\x01\\'
# Expressions longer than the pieces a long text is written in: valid UTF-8
# with characters of every length and bytes to escape across the pieces'
# ends, and bytes that are not UTF-8 (base64, whose groups of three bytes
# must not be cut).
long_sources = [
    b"(" + "aé€😀\\\x01\"x\"".encode("utf-8") * 20000 + b") (b)",
    b"(" + bytes(rng.choice(b"ab\xc3\xa9\xff\\") for _ in range(300001)) + b")",
]


def check(path, tool):
    """The JSON lines of one file give back the bytes of its text lines."""
    plain = subprocess.run(tool + [path], check=True, capture_output=True).stdout
    lines = plain.split(b"\n")[:-1]
    out = subprocess.run(tool + ["--format=json", path], check=True, capture_output=True).stdout
    got = []
    size = os.path.getsize(path)
    for i, line in enumerate(out.decode("utf-8").splitlines()):
        obj = json.loads(line)
        assert obj["index"] == i and obj["file"] == path, line[:200]
        assert 0 <= obj["begin"] < obj["end"] <= size, line[:200]
        got.append(obj["text"].encode("utf-8") if "text" in obj else base64.b64decode(obj["base64"]))
    if got != lines:
        sys.exit(f"{path}: the JSON lines do not give back the text output's bytes")


with tempfile.TemporaryDirectory() as work:
    for k, source in enumerate(long_sources):
        path = os.path.join(work, f"long-{k}.vek")
        with open(path, "wb") as f:
            f.write(source)
        check(path, tool)
    for round_ in range(60):
        # Names with a quote and a backslash, and with a quote far from any
        # backslash, which the "file" member must escape.
        names = [f"src-{round_}.vek", f'src-"q\\-{round_}.vek', f'a-quoted-"-name-{round_}.vek']
        path = os.path.join(work, names[round_ % 3])
        with open(path, "wb") as f:
            f.write(bytes(rng.choice(alphabet) for _ in range(rng.randrange(0, 400))))
        check(path, tool)
print("60 sources and 2 long ones: every JSON line parsed, every expression's bytes given back")
