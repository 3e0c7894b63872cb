#!/usr/bin/env python3
"""Runs the examples of a Markdown document through the tools and holds
what they print to what the document shows, byte for byte.

    reference_examples.py DOCUMENT VEK VEK_TOKENIZE VEK_CLASSIFY VEK_CHECK [EMULATOR...]

An example is a block fenced as ```text whose first line is a command
("$ vek-check example.vek"); each line that starts with "$ " is a command,
and the lines after it, up to the next command, are what it writes to
standard output and standard error together. A last line "[status N]" is
its exit status, 0 when there is none. A block fenced as ```vek, with an
optional file name after the word (example.vek when there is none), is
the source file of the example that follows it, with nothing but empty
lines between: the file holds the block's lines, each ended by a newline
but the last (an empty last line ends the file with a newline).

Each example runs in a directory of its own holding its source file, the
commands given to sh with the four tools first on the PATH (run under the
emulator, when there is one). Exits 1 when an example differs or the
document is malformed, after reporting each.
"""
import collections
import os
import re
import stat
import subprocess
import sys
import tempfile

TOOL_NAMES = ["vek", "vek-tokenize", "vek-classify", "vek-check"]
STATUS = re.compile(r"^\[status (\d+)\]$")

# A fenced block: the words after its fence, its body's lines, and the line
# numbers of its opening and closing fences.
Block = collections.namedtuple("Block", "words body opened closed")
# A source file: its name, its bytes, and the block that holds it.
Source = collections.namedtuple("Source", "name data block")
# A command: its line, its text, the bytes and the status it is to give.
Command = collections.namedtuple("Command", "line text expected status")
Example = collections.namedtuple("Example", "line source commands")


def blocks(lines):
    """Each fenced block of the document's lines."""
    found = []
    i = 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        j = i + 1
        while j < len(lines) and lines[j].rstrip("\n") != "```":
            j += 1
        if j == len(lines):
            raise ValueError(f"{i + 1}: a block that is never closed")
        found.append(Block(lines[i][3:].split(), lines[i + 1:j], i + 1, j + 1))
        i = j + 1
    return found


def commands_of(block):
    """The commands of an example block, each with what it is to print."""
    first = block.opened + 1
    pieces = []
    for k, line in enumerate(block.body):
        if line.startswith("$ "):
            pieces.append((first + k, line[2:].rstrip("\n"), []))
        else:
            pieces[-1][2].append(line)
    commands = []
    for at, text, out in pieces:
        status = 0
        if out and STATUS.match(out[-1].rstrip("\n")):
            status = int(STATUS.match(out.pop().rstrip("\n")).group(1))
        commands.append(Command(at, text, "".join(out).encode("utf-8"), status))
    return commands


def examples(text):
    """Each example of the document, with its source file when it has one."""
    lines = text.splitlines(keepends=True)
    found = []
    pending = None  # the source waiting for its example
    for block in blocks(lines):
        kind = block.words[0] if block.words else ""
        if pending is not None:
            between = lines[pending.block.closed:block.opened - 1]
            if kind != "text" or any(l.strip() for l in between):
                raise ValueError(f"{pending.block.opened}: a vek block with no example right after it")
        if kind == "vek":
            if len(block.words) > 2:
                raise ValueError(f"{block.opened}: a vek block names one file at most")
            name = block.words[1] if len(block.words) == 2 else "example.vek"
            # Every line ended by a newline but the last.
            data = "".join(block.body).encode("utf-8")
            pending = Source(name, data[:-1] if data.endswith(b"\n") else data, block)
        elif kind == "text":
            if not block.body or not block.body[0].startswith("$ "):
                raise ValueError(f"{block.opened}: a text block that does not start with a command")
            found.append(Example(block.opened, pending, commands_of(block)))
            pending = None
    if pending is not None:
        raise ValueError(f"{pending.block.opened}: a vek block with no example right after it")
    return found


def tool_dir(where, tools, emulator):
    """A directory of the tools under their own names, run by the emulator
    when there is one."""
    os.makedirs(where)
    for name, path in zip(TOOL_NAMES, tools):
        target = os.path.join(where, name)
        path = os.path.abspath(path)
        if emulator:
            quoted = " ".join("'" + a.replace("'", "'\\''") + "'" for a in emulator + [path])
            with open(target, "w", encoding="utf-8") as f:
                f.write(f'#!/bin/sh\nexec {quoted} "$@"\n')
            os.chmod(target, stat.S_IRWXU)
        else:
            os.symlink(path, target)
    return where


def shown(data):
    """Bytes as lines a reader can compare: each line's repr."""
    return [repr(l) for l in data.split(b"\n")]


def main():
    if len(sys.argv) < 6:
        usage = next(l for l in __doc__.splitlines() if "reference_examples.py" in l)
        print("usage: " + usage.strip(), file=sys.stderr)
        return 2
    document, tools, emulator = sys.argv[1], sys.argv[2:6], sys.argv[6:]
    with open(document, encoding="utf-8") as f:
        text = f.read()
    try:
        found = examples(text)
    except ValueError as e:
        print(f"{document}:{e}")
        return 1
    if not found:
        print(f"{document}: no examples")
        return 1
    differ = 0
    total = 0
    with tempfile.TemporaryDirectory() as scratch:
        bin_dir = tool_dir(os.path.join(scratch, "bin"), tools, emulator)
        env = dict(os.environ, LC_ALL="C", PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        for n, example in enumerate(found):
            cwd = os.path.join(scratch, f"example{n}")
            os.makedirs(cwd)
            if example.source is not None:
                with open(os.path.join(cwd, example.source.name), "wb") as f:
                    f.write(example.source.data)
            for command in example.commands:
                total += 1
                run = subprocess.run(["sh", "-c", command.text], cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=60, check=False)
                if run.stdout == command.expected and run.returncode == command.status:
                    continue
                differ += 1
                print(f"{document}:{command.line}: $ {command.text}")
                if run.returncode != command.status:
                    print(f"  status {run.returncode}, the document says {command.status}")
                if run.stdout != command.expected:
                    print("  the document shows:")
                    for l in shown(command.expected):
                        print("    " + l)
                    print("  the tool printed:")
                    for l in shown(run.stdout):
                        print("    " + l)
    if differ:
        print(f"{differ} of {total} commands differ from what {document} shows")
        return 1
    print(f"{total} commands in {len(found)} examples print what {document} shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
