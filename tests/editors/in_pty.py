#!/usr/bin/env python3
"""Runs a command on a terminal of its own, 24 lines of 80, as a program
that needs one (an editor's command loop) runs for a user: nothing is
typed into it, and what it draws is read and dropped. Ends with the
command's status, or 124 when it has not ended after SECONDS (it is then
killed).  in_pty.py SECONDS COMMAND [ARG]..."""
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time


def main():
    seconds, command = float(sys.argv[1]), sys.argv[2:]
    pid, master = os.forkpty()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    deadline = time.monotonic() + seconds
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            print(f"{command[0]} had not ended after {seconds:g} seconds", file=sys.stderr)
            return 124
        if select.select([master], [], [], 0.2)[0]:
            try:
                os.read(master, 65536)
            except OSError:  # no one holds the terminal any more
                time.sleep(0.2)

if __name__ == "__main__":
    sys.exit(main())
