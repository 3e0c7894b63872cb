"""The long calls let other threads run: while one thread is inside a call
on a large source, another keeps running Python code. And a document being
edited on one thread is not read on another: the reader gets vek.Error."""
import sys
import threading
import time

import pytest
import vek

BIG = b"(add x:i64 [1,2,3] \"a string\" 'c' (mul 2.5 y)) " * 200000  # 9 MB


def ran_inside(call):
    """Whether another thread ran Python code in the middle third of `call`:
    holding the GIL, the call would keep it from running there at all."""
    stop = threading.Event()
    stamps = []

    def spin():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    other = threading.Thread(target=spin)
    other.start()
    try:
        begin = time.perf_counter()
        call()
        end = time.perf_counter()
    finally:
        stop.set()
        other.join()
    third = (end - begin) / 3
    return any(begin + third < t < end - third for t in stamps)


@pytest.fixture
def big_file(tmp_path):
    path = tmp_path / "big.vek"
    path.write_bytes(BIG)
    return path


@pytest.mark.parametrize("name", ["tokenize", "tokenize_file", "tokens", "diagnostics", "Document",
                                  "edit"])
def test_long_calls_release_the_gil(name, big_file):
    previous = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    try:
        document = vek.Document(BIG) if name == "edit" else None
        calls = {
            "tokenize": lambda: vek.tokenize(BIG),
            "tokenize_file": lambda: vek.tokenize_file(big_file),
            "tokens": lambda: vek.tokens(BIG),
            "diagnostics": lambda: vek.diagnostics(BIG),
            "Document": lambda: vek.Document(BIG),
            # A quote opened at the start: the scan goes on to the end.
            "edit": lambda: document.edit(0, 0, b'"'),
        }
        assert ran_inside(calls[name])
    finally:
        sys.setswitchinterval(previous)


def test_a_document_is_not_read_while_another_thread_edits_it():
    document = vek.Document(BIG)
    seen = []
    done = threading.Event()

    def edit():
        for i in range(6):
            document.edit(0, 0, b'"')  # each opens or closes a literal to the end
        done.set()

    editor = threading.Thread(target=edit)
    editor.start()
    while not done.is_set():
        try:
            len(document.tokens)
        except vek.Error as e:
            seen.append(e.message)
    editor.join()
    assert "the document is being edited on another thread" in seen
    assert document.source == b'"' * 6 + BIG
