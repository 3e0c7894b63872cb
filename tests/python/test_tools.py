"""The package against the tools on the same files: its expressions (read by
index, in order, and their spans in bulk) against vek-tokenize
--format=json, its lines against vek's, and its diagnostics against
vek-check."""
import base64
import json
import shutil
import subprocess

import vek
from conftest import run, tool

FIELDS = ("begin", "end", "line", "column", "end_line", "end_column")
# vek-check's words for the severities.
WORDS = {vek.Severity.ERROR: b"error", vek.Severity.WARNING: b"warning",
         vek.Severity.INFORMATION: b"note", vek.Severity.HINT: b"note"}


def flat(spans):
    return [tuple(row) for row in memoryview(spans).tolist()]


def test_expressions_agree_with_vek_tokenize(named_source):
    name, source, path = named_source
    out = run([tool("VEK_TOKENIZE"), "--format=json", path])
    expected = []
    for line in out.decode("utf-8").splitlines():
        o = json.loads(line)
        text = o["text"].encode("utf-8") if "text" in o else base64.b64decode(o["base64"])
        expected.append((text, vek.Span(*(o[f] for f in FIELDS))))
    for list_ in (vek.tokenize(source), vek.tokenize_file(path), vek.Document(source).expressions):
        assert [(e.text, e.span) for e in list_] == expected
        assert [(list_[i].text, list_[i].span) for i in range(len(list_))] == expected
        assert [(e.text, e.span) for e in list_[::-1]] == expected[::-1]
        assert flat(list_.spans()) == [tuple(s) for _, s in expected] == list(list_.spans())
        for block in (1, 3, 1000):
            blocks = list(list_.iter_spans(block))
            assert all(0 < len(b) <= block for b in blocks)
            assert [s for b in blocks for s in flat(b)] == [tuple(s) for _, s in expected]


def test_lines_are_those_vek_prints(named_source, tmp_path):
    name, source, path = named_source
    shutil.copyfile(path, tmp_path / "sample.vek")
    printed = run([tool("VEK_DRIVER")], cwd=tmp_path)
    assert vek.tokenize(source).lines() == printed
    assert vek.Document(source).expressions.lines() == printed


def test_diagnostics_agree_with_vek_check(named_source):
    name, source, path = named_source
    done = subprocess.run([tool("VEK_CHECK"), path], capture_output=True)
    assert done.returncode in (0, 1), done.stderr
    expected = done.stdout.splitlines()
    for found in (vek.diagnostics(source), vek.Document(source).diagnostics):
        got = [b"%s:%d:%d: %s: %s" % (path.encode(), d.span.line, d.span.column, WORDS[d.severity],
                                       d.message.encode("utf-8", "surrogateescape"))
               for d in found]
        assert got == expected
