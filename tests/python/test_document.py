"""vek.Document: its lists after edits are those of the whole new source,
what an edit reports, and what was read of it before an edit raising
vek.Error after it, never reading what the edit freed."""
import gc
import random

import pytest
import vek


def snapshot(expressions, tokens, diagnostics):
    """Each list's items, their spans last."""
    return ([(e.text, e.span) for e in expressions],
            [(t.kind, t.depth, t.text, t.span) for t in tokens],
            [(d.severity, d.message, d.span) for d in diagnostics])


def test_lists_after_edits_are_those_of_the_new_source():
    rng = random.Random(7)
    source = bytearray(b'(add 1 2)\n(print "hi" x:int)\n(a (b [1,2]) \'c\')')
    document = vek.Document(bytes(source))
    for _ in range(300):
        begin = rng.randint(0, len(source))
        end = min(len(source), begin + rng.choice([0, 1, 3]))
        text = rng.choice([b"", b"x", b'"', b"(", b")", b" 1.5 ", b"x:int", b"\n", b"'"])
        before = snapshot(document.expressions, document.tokens, document.diagnostics)
        change = document.edit(begin, end, text)
        source[begin:end] = text
        after = snapshot(document.expressions, document.tokens, document.diagnostics)
        fresh = bytes(source)
        assert after == snapshot(vek.tokenize(fresh), vek.tokens(fresh), vek.diagnostics(fresh))
        assert document.source == fresh and document.size == len(fresh)
        assert change == document.last_change and type(change) is vek.DocumentChange
        # What the change names is all that changed in each list: the items
        # before it and after it are the same but for their spans, which the
        # edit may move.
        for c, old, new in zip(change, before, after):
            assert type(c) is vek.Change
            assert len(old) - c.removed == len(new) - c.added
            kept = old[:c.first] + old[c.first + c.removed:]
            assert [x[:-1] for x in kept] == [x[:-1] for x in new[:c.first] + new[c.first + c.added:]]


def test_the_readme_edit_reports_what_the_c_example_does():
    document = vek.Document('(add 1 2)\n(print "hi")')
    assert document.last_change.expressions == vek.Change(0, 0, 3)
    change = document.edit(18, 20, "hello")
    assert change.expressions == vek.Change(2, 1, 1) and change.tokens == vek.Change(7, 1, 1)
    assert change.diagnostics == vek.Change(0, 0, 0)
    assert [e.text for e in document.expressions] == [b"(add 1 2)", b" ",
                                                       b"(print ['h','e','l','l','o'])"]


def readers(document):
    """Every kind of thing read of a document, and how each is read again."""
    expressions, tokens, diagnostics = document.expressions, document.tokens, document.diagnostics
    walk, token_walk = iter(expressions), iter(tokens)
    next(walk), next(token_walk)
    blocks = expressions.iter_spans(1)
    next(blocks)
    item, token, diagnostic = expressions[0], tokens[2], diagnostics[0]
    gravest = document.gravest(1)[0]
    return [
        lambda: len(expressions), lambda: expressions[0], lambda: expressions.spans(),
        lambda: expressions.lines(), lambda: len(tokens), lambda: tokens[0], lambda: tokens.spans(),
        lambda: len(diagnostics), lambda: diagnostics[0], lambda: next(walk),
        lambda: next(token_walk), lambda: next(blocks), lambda: item.text, lambda: item.span,
        lambda: token.text, lambda: token.kind, lambda: token.depth, lambda: vek.classify(token),
        lambda: diagnostic.message, lambda: diagnostic.span, lambda: gravest.message,
    ]


def test_what_was_read_before_an_edit_raises_after_it():
    source = b"(a 12 x:int) " * 2000 + b"(b 12)"
    document = vek.Document(source)
    reads = readers(document)
    for read in reads:
        read()  # all good before the edit
    # A failed edit changes nothing: what was read stays good.
    for begin, end in [(5, 2), (0, len(source) + 1), (-1, 3), (0, 2**80)]:
        with pytest.raises(vek.Error) as caught:
            document.edit(begin, end, b"")
        assert caught.value.status == vek.Status.ARGUMENT
    for read in reads:
        read()
    document.edit(0, len(source), b"")  # everything the views pointed into is freed
    gc.collect()
    for read in reads:
        with pytest.raises(vek.Error) as caught:
            read()
        assert caught.value.status == vek.Status.ARGUMENT
        assert caught.value.message == "the document has been edited since this was read"
    assert len(document.expressions) == 0 and document.source == b""


def test_reads_by_offset_and_the_gravest():
    document = vek.Document(b"ab (x:int\n (c \"(\") 1e5) (d")
    assert document.place_of(0) == (1, 1) and document.place_of(11) == (2, 2)
    assert document.place_of(10**6) == (2, 17)
    tokens = document.tokens
    assert tokens[document.token_after(4)].text == b"x:int"
    assert document.token_after(10**6) == len(tokens)
    severities = [d.severity for d in document.gravest(10)]
    assert severities == sorted(severities) and len(severities) == len(document.diagnostics)
    assert [d.message for d in document.gravest(2)] == [
        "int is not a valid data type", "data 1e5 could not be typed"]
    with pytest.raises(vek.Error):
        document.place_of(-1)
