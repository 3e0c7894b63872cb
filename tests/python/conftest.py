"""What the suite shares: the tools of the build it is held to (CTest names
them in the environment), and the sources every comparison runs on."""
import os
import random
import subprocess

import pytest


def tool(name):
    """The path of a tool of the build, from the variable CTest sets."""
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} is not set: the suite runs under CTest (python_tests_*)")
    return path


def run(argv, **options):
    return subprocess.run(argv, check=True, capture_output=True, **options).stdout


def _random_source(seed, size):
    rng = random.Random(seed)
    alphabet = b'(()))""\'[],:\n\t\r a1-.x\x00\xc3\xa9\xff'
    return bytes(rng.choice(alphabet) for _ in range(size))


def _program(seed, size):
    """A program of nested expressions with names, numbers, literals and
    definitions, some of them wrong."""
    rng = random.Random(seed)
    atoms = [b"add", b"x:i64", b"n:u32", b"12", b"-3.5", b"'c'", b'"hi there"', b"[1,2.5,'q']",
             b"[]", b"x:int", b"1e5", b"[1, 2]", b"'ab'", b'"a,b"', b"\xc3\xa9t\xc3\xa9"]
    out, depth = [], 0
    while sum(map(len, out)) < size:
        r = rng.random()
        if r < 0.2:
            out.append(b"\n" + b"  " * depth + b"(")
            depth += 1
        elif r < 0.4 and depth > 0:
            out.append(b")")
            depth -= 1
        else:
            out.append(b" " + rng.choice(atoms))
    return b"".join(out) + b")" * depth


# name -> source: the rules' corners, and texts of random bytes and programs.
SOURCES = {
    "empty": b"",
    "readme": b'(print "hi")\n(add 1 2)',
    "quote_inside": b'(print "a\\"b")',
    "unbalanced": b")a(b) (c",
    "open_at_end": b"(a (b 'c'",
    "zero_byte": b"(a)\x00(b)",
    "line_ends": b"(a\r\n\tb)\r\n(c\rd)\n",
    "not_utf8": b"(\xff \xc3\xa9 '\xfe') \xff",
    "literals": b"(x:int 1e5 [1, 2] 'ab' \"a,b\" 12 -3.5 'c' [1,[2]] [] \"hi\" "
                b"99999999999999999999 - -.0 [x:i32] [x:i32:] a:b:c ''' [\"(\" ')'])",
    "outside": b"ab (c) de\nf",
    "open_string": b'(a "b c) (d',
    "deep": b"(" * 300 + b"x" + b")" * 299,
    "random_1": _random_source(1, 3000),
    "random_2": _random_source(2, 3000),
    "program": _program(3, 60000),
}


@pytest.fixture(params=sorted(SOURCES))
def named_source(request, tmp_path):
    """(name, source bytes, path of a file holding them)."""
    path = tmp_path / f"{request.param}.vek"
    path.write_bytes(SOURCES[request.param])
    return request.param, SOURCES[request.param], str(path)
