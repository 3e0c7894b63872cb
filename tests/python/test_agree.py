"""What the package makes of a source, written out in the format of
tests/wasm/dump.c, which writes what the C interface makes of it: the two
must be equal byte for byte, for the expressions (their lines, texts and
spans), the tokens with each candidate's value classified in its source and
on its own, the diagnostics, and a document through a series of edits."""
import random

import pytest
import vek
from conftest import SOURCES, run, tool


def sized(data):
    return b"%d\n%s\n" % (len(data), data)


def value_text(v):
    """The line vek-classify prints for a value."""
    if isinstance(v, vek.Definition):
        return b"vdef %s:%s" % (v.name, v.type.encode())
    if isinstance(v, list):
        return b"arr [" + b", ".join(value_text(e) for e in v) + b"]"
    if isinstance(v, float):
        return b"float " + (b"%.9g" % v)
    if isinstance(v, str):
        assert len(v) == 1 and ord(v) < 256
        return b"char '" + bytes([ord(v)]) + b"'"
    assert isinstance(v, int) and not isinstance(v, bool)
    return b"i64 %d" % v


def classified(token):
    try:
        return b"value " + sized(value_text(vek.classify(token)))
    except vek.Error as e:
        message = e.message.encode("utf-8", "surrogateescape")
        return b"error %d %d %s\n" % (e.status, e.offset, message)


def span_text(s):
    return b"%d %d %d %d %d %d" % tuple(s)


def expressions_dump(list_):
    out = [b"lines\n", list_.lines(), b"end\n", b"expressions %d\n" % len(list_)]
    out += [span_text(e.span) + b" " + sized(e.text) for e in list_]
    return b"".join(out)


def tokens_dump(tokens):
    out = [b"tokens %d\n" % len(tokens)]
    out += [b"%d %d %s\n" % (t.kind, t.depth, span_text(t.span)) for t in tokens]
    return b"".join(out)


def diagnostics_dump(found):
    out = [b"diagnostics %d\n" % len(found)]
    out += [b"%d %s %s\n" % (d.severity, span_text(d.span), d.message.encode("utf-8", "surrogateescape"))
            for d in found]
    return b"".join(out)


def dump(source, edits=()):
    out = [expressions_dump(vek.tokenize(source))]
    tokens = vek.tokens(source)
    out.append(b"tokens %d\n" % len(tokens))
    for t in tokens:
        out.append(b"%d %d %s\n" % (t.kind, t.depth, span_text(t.span)))
        if t.kind >= vek.TokenKind.STRING:
            out += [classified(t), classified(t.text)]
    out.append(diagnostics_dump(vek.diagnostics(source)))
    if edits:
        document = vek.Document(source)
        for begin, end, replacement in edits:
            try:
                change = document.edit(begin, end, replacement).expressions
            except vek.Error as e:
                out.append(b"error %d %d %s\n" % (e.status, e.offset, e.message.encode()))
                continue
            out.append(b"edit %d %d %d size %d\n" % (*change, document.size))
            out.append(expressions_dump(document.expressions))
            out.append(tokens_dump(document.tokens))
            out.append(diagnostics_dump(document.diagnostics))
    return b"".join(out)


def random_edits(seed, size, count):
    """Edits of the kinds that matter: a byte typed, a range removed, a quote
    or a parenthesis opened or closed, and refused ones."""
    rng = random.Random(seed)
    edits = []
    for _ in range(count):
        begin = rng.randint(0, size)
        end = min(size, begin + rng.choice([0, 0, 1, 2, 7]))
        text = rng.choice([b"", b"x", b'"', b"(", b")", b"'", b" 12 ", b"\n", b"[1,", b"\xff"])
        edits.append((begin, end, text))
        size += len(text) - (end - begin)
    return edits + [(3, 1, b""), (0, size + 1, b"")]


@pytest.mark.parametrize("name", sorted(SOURCES))
def test_dump_agrees_with_the_c_interface(name, tmp_path):
    source = SOURCES[name]
    edits = random_edits(len(name), len(source), 12)
    (tmp_path / "source").write_bytes(source)
    (tmp_path / "edits").write_bytes(
        b"".join(b"%d %d %d\n%s" % (b, e, len(t), t) for b, e, t in edits))
    expected = run([tool("VEK_DUMP"), str(tmp_path / "source"), str(tmp_path / "edits")])
    got = dump(source, edits)
    assert got.splitlines() == expected.splitlines()
