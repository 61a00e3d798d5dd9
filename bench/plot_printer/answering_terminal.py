#!/usr/bin/env python3
"""Runs a command in a pseudo-terminal of a given size whose other end reads
everything at once, as a fast terminal does, and answers the questions a
terminal that shows sixel graphics answers: the primary device attributes
(with attribute 4, sixel), the cell size in pixels and the status report.
Exits with the command's status.

    answering_terminal.py COLUMNS ROWS COMMAND [ARGUMENT ...]
"""
import fcntl
import os
import pty
import struct
import sys
import termios

ANSWERS = {
    b"\x1b[c": b"\x1b[?62;4;22c",
    b"\x1b[16t": b"\x1b[6;20;10t",
    b"\x1b[5n": b"\x1b[0n",
}


def main():
    columns, rows, command = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * 10, rows * 20))
    tail = b""
    while True:
        try:
            data = os.read(master, 1 << 16)
        except OSError:
            break
        if not data:
            break
        # A question may be split between two reads.
        seen = tail + data
        for question, answer in ANSWERS.items():
            if question in seen:
                os.write(master, answer)
        tail = seen[-8:]
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
