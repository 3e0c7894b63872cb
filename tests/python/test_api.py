"""The package's own faces: the values classify gives, the errors with their
status, message and offset, the sequences, the enumerations against the C
header's values, sources as bytes, str and other buffers, and files that
cannot be read."""
import os
import pathlib
import re
import struct

import pytest
import vek
from conftest import run, tool


def single(x):
    """x rounded to single precision, as the recognisers read decimals."""
    return struct.unpack("f", struct.pack("f", x))[0]


@pytest.mark.parametrize("token, value", [
    ("12", 12),
    ("-7", -7),
    ("-", 0),
    ("99999999999999999999", 2**63 - 1),
    ("-99999999999999999999", -2**63),
    ("1.2", single(1.2)),
    ("1.2.3", single(1.2)),
    ("-.5", -0.5),
    ("'c'", "c"),
    (b"'\xff'", "\xff"),
    ("'''", "'"),
    ("x:i64", vek.Definition(b"x", "i64")),
    ("n:u32", vek.Definition(b"n", "u32")),
    (b"\xc3\xa9:char", vek.Definition(b"\xc3\xa9", "char")),
    ("[x:i32:]", [vek.Definition(b"x", "i32")]),
    ("[1,2.5,'c',[]]", [1, 2.5, "c", []]),
    ("[[1],[[2]]]", [[1], [[2]]]),
    ("[]", []),
    ("12\x00junk", 12),  # a zero byte ends the token
    ("", 0),  # no digits: a number, as "-" is
])
def test_classify_maps_each_kind_to_a_python_value(token, value):
    got = vek.classify(token)
    assert got == value and type(got) is type(value)
    if isinstance(value, float):
        assert repr(got) == repr(value)


def test_classify_nests_as_deep_as_the_token_is_long():
    depth = 200000
    v = vek.classify("[" * depth + "]" * depth)
    for _ in range(depth - 1):
        assert isinstance(v, list) and len(v) == 1
        v = v[0]
    assert v == []


@pytest.mark.parametrize("token, status, message, offset", [
    ("x:int", vek.Status.TYPE_NAME, "int is not a valid data type", 2),
    ("a:b:c", vek.Status.TYPE_NAME, "b is not a valid data type", 2),
    ("[x:i32]", vek.Status.TYPE_NAME, "i32] is not a valid data type", 3),
    ("1e5", vek.Status.UNTYPED, "data 1e5 could not be typed", 0),
    ("'ab'", vek.Status.UNTYPED, "data 'ab could not be typed", 0),
    ("[1, 2]", vek.Status.UNTYPED, "data  2 could not be typed", 3),
    (b"\xff\xfe", vek.Status.UNTYPED, "data \udcff\udcfe could not be typed", 0),
])
def test_classify_fails_with_status_message_and_offset(token, status, message, offset):
    with pytest.raises(vek.Error) as caught:
        vek.classify(token)
    e = caught.value
    assert (e.status, e.message, e.offset) == (status, message, offset)
    assert isinstance(e.status, vek.Status) and str(e) == message
    assert isinstance(e, Exception)


def test_classify_takes_a_token_in_its_source():
    source = b'(print "hi" x:int [1,2])'
    t = vek.tokens(source)
    assert [vek.classify(t[i]) for i in (2, 4)] == [["h", "i"], [1, 2]]
    with pytest.raises(vek.Error) as caught:
        vek.classify(t[3])
    assert (caught.value.status, caught.value.offset) == (vek.Status.TYPE_NAME, 14)
    with pytest.raises(vek.Error) as caught:
        vek.classify(t[1])  # "print", a name: no candidate
    assert caught.value.status == vek.Status.ARGUMENT


def test_enumerations_carry_the_c_values():
    assert [int(s) for s in vek.Status] == list(range(6))
    assert [s.name for s in vek.Status] == ["OK", "IO", "TYPE_NAME", "UNTYPED", "NOMEM", "ARGUMENT"]
    assert [k.name for k in vek.TokenKind] == ["OPEN", "CLOSE", "NAME", "STRING", "CHARACTER",
                                                "ARRAY", "LITERAL"]
    assert [int(k) for k in vek.TokenKind] == list(range(7))
    assert {s.name: int(s) for s in vek.Severity} == {"ERROR": 1, "WARNING": 2, "INFORMATION": 3,
                                                        "HINT": 4}
    kinds = [t.kind for t in vek.tokens(b"( ) a \"s\" 'c' [1] 12")]
    assert kinds == list(vek.TokenKind) and all(type(k) is vek.TokenKind for k in kinds)
    severity = vek.diagnostics(b"(x:int")[0].severity
    assert severity is vek.Severity.ERROR


def test_spans_are_named_tuples_and_bulk_buffers():
    e = vek.tokenize(b"(a)\n(bb)")
    s = e[2].span
    assert isinstance(s, tuple) and type(s) is vek.Span and s._fields == (
        "begin", "end", "line", "column", "end_line", "end_column")
    assert s == vek.Span(4, 8, 2, 1, 2, 4) and (s.end_line, s.end_column) == (2, 4)
    spans = e.spans()
    view = memoryview(spans)
    assert view.readonly and view.shape == (3, 6) and view.itemsize == 8
    assert view[2, 1] == 8 and spans[-1] == s and len(spans) == 3
    assert memoryview(vek.tokenize(b"").spans()).shape == (0, 6)
    with pytest.raises(IndexError):
        spans[3]


@pytest.mark.parametrize("make", [vek.tokenize, vek.tokens, vek.diagnostics])
def test_lists_are_sequences(make):
    list_ = make(b"(a 'bc' x:int) d (e")
    n = len(list_)
    assert n >= 3
    items = list(list_)
    assert [x.span for x in items] == [list_[i].span for i in range(n)]
    assert list_[-1].span == items[-1].span and list_[-n].span == items[0].span
    assert [x.span for x in list_[1::2]] == [x.span for x in items[1::2]]
    for bad in (n, -n - 1, 2**70):
        with pytest.raises((IndexError, TypeError)):
            list_[bad]


def test_str_is_bytes_encoded_in_utf8():
    text = '(print "é") (x:int) \'€\''
    raw = text.encode("utf-8")
    for call in (vek.tokenize, vek.tokens, vek.diagnostics):
        assert [(x.span, getattr(x, "text", None)) for x in call(text)] == \
               [(x.span, getattr(x, "text", None)) for x in call(raw)]
        assert [x.span for x in call(bytearray(raw))] == [x.span for x in call(raw)]
        assert [x.span for x in call(memoryview(raw))] == [x.span for x in call(raw)]
    for definition in ("é:i32", "é:i32".encode("utf-8")):
        assert vek.classify(definition) == vek.Definition("é".encode("utf-8"), "i32")
    for token in ("é:é", "é:é".encode("utf-8")):
        with pytest.raises(vek.Error) as caught:
            vek.classify(token)
        assert (caught.value.message, caught.value.offset) == ("é is not a valid data type", 3)
    document = vek.Document(text)
    document.edit(8, 10, "ü")
    assert document.source == '(print "ü") (x:int) \'€\''.encode("utf-8")
    for bad in (12, None, ["(a)"], "\udcff"):
        with pytest.raises((TypeError, UnicodeEncodeError)):
            vek.tokenize(bad)


def test_token_texts_are_their_source_bytes():
    source = b"(a \"b c\" 'd' [1,2] x:i64)"
    assert [t.text for t in vek.tokens(source)] == [b"(", b"a", b'"b c"', b"'d'", b"[1,2]",
                                                    b"x:i64", b")"]
    assert [t.text for t in vek.Document(source).tokens] == [t.text for t in vek.tokens(source)]
    assert [(t.candidate, t.outside) for t in vek.tokens(b"a (b 1)")] == [
        (False, True), (False, False), (False, False), (True, False), (False, False)]


def test_a_file_that_cannot_be_read(tmp_path):
    missing = tmp_path / "missing.vek"
    cases = [(str(missing), f"{missing}: No such file or directory"),
             (missing, f"{missing}: No such file or directory"),
             (os.fsencode(missing), f"{missing}: No such file or directory"),
             (str(tmp_path), f"{tmp_path}: Is a directory")]
    for path, message in cases:
        with pytest.raises(vek.Error) as caught:
            vek.tokenize_file(path)
        assert (caught.value.status, caught.value.message, caught.value.offset) == (
            vek.Status.IO, message, 0)
    with pytest.raises(ValueError):
        vek.tokenize_file("a\x00b")
    odd = tmp_path / os.fsdecode(b"\xff.vek")
    odd.write_bytes(b"(a)")
    assert [e.text for e in vek.tokenize_file(odd)] == [b"(a)"]


def test_errors_pickle_and_items_print():
    import pickle
    e = pickle.loads(pickle.dumps(vek.Error(vek.Status.IO, "p: reason", 0)))
    assert (e.status, e.message, e.offset) == (vek.Status.IO, "p: reason", 0)
    assert re.fullmatch(r"Expression\(text=b'\(a\)', span=Span\(begin=0, .*\)\)",
                        repr(vek.tokenize(b"(a)")[0]))
    assert repr(vek.tokens(b"a")[0]).startswith("Token(kind=TokenKind.NAME, text=b'a'")
    assert repr(vek.diagnostics(b"(")[0]).startswith("Diagnostic(severity=Severity.WARNING")
    assert run([tool("VEK_TOKENIZE"), "--version"]).split(b"\n")[0] == \
        b"vek-tokenize " + vek.__version__.encode()
