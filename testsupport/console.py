#!/usr/bin/env python3
"""Runs a console program as an operator meets it: on a terminal of its own, typing each answer
once its prompt shows (or, for a test, with its input from a pipe), and records its output with
the time each piece came. The demo and the enroller's end-to-end suite type through this.

As a command:  console.py [--echo] [--key-delay S] --answer PROMPT TEXT ... -- program [args...]
               prints the session (with --echo, as it comes) and the exit code.
"""

import argparse
import os
import pty
import re
import select
import subprocess
import sys
import threading
import time

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def shown_text(out, codec):
    """What a terminal shows as text: without the colour and cursor sequences (Wine's console
    draws with them), lines ending in LF."""
    return ESCAPES.sub(b"", out).replace(b"\r", b"").decode(codec, "replace")


class Session:
    """The outcome of one run: output bytes, (time, bytes so far) stamps, the end time, exit code
    and standard error."""

    def __init__(self):
        self.out, self.stamps, self.err = b"", [], b""
        self.end = self.returncode = None
        self.timed_out = False

    def first_time(self, marker):
        """When the output first held `marker` in full, or None."""
        pos = self.out.find(marker)
        if pos < 0:
            return None
        return next(t for t, n in self.stamps if n >= pos + len(marker))


def run(command, *, answers=None, piped_input=b"", cwd=None, env=None, timeout=300,
        codec="utf-8", ready=None, key_delay=0.0, echo=None, watch=None):
    """Runs `command`. With `answers` ((prompt text, answer bytes) in order) it runs on a terminal:
    once the shown text ends with the next prompt, and `ready(fd, answers left)` has returned
    (the program reads as typed keys would meet it), the answer is typed and Enter pressed (a
    carriage return). Without, `piped_input` is its standard input. `echo` gets each piece of
    output as it comes; `watch(process, session)` is called after each piece, while the program
    runs. The program is killed after `timeout` seconds."""
    session = Session()
    pending = list(answers or [])
    if answers is not None:
        master, slave = pty.openpty()
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, close_fds=True)
        os.close(slave)
        reader = master
    else:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(piped_input)
        proc.stdin.close()
        reader = proc.stdout.fileno()
    err = []
    err_reader = threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True)
    err_reader.start()
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not select.select([reader], [], [], 0.2)[0]:
            continue
        try:
            chunk = os.read(reader, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        session.out += chunk
        session.stamps.append((time.time(), len(session.out)))
        if echo:
            echo(chunk)
        if watch:
            watch(proc, session)
        if pending and shown_text(session.out, codec).rstrip().endswith(pending[0][0]):
            if ready:
                ready(reader, len(pending))
            answer = pending.pop(0)[1]
            if key_delay:  # key by key, as a person types
                for key in answer:
                    os.write(reader, bytes([key]))
                    time.sleep(key_delay)
            else:
                os.write(reader, answer)
            os.write(reader, b"\r")
    else:
        proc.kill()
        session.timed_out = True
    session.end = time.time()
    proc.wait()
    # Standard error is whole only once its reader has met its end.
    err_reader.join(timeout=30)
    if answers is not None:
        os.close(reader)
    session.returncode, session.err = proc.returncode, (err[0] if err else b"")
    return session


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--answer", nargs=2, action="append", default=[],
                        metavar=("PROMPT", "TEXT"))
    parser.add_argument("--echo", action="store_true")
    parser.add_argument("--key-delay", type=float, default=0.05)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    def echo(chunk):
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()

    # A person reads the prompt before typing.
    session = run(command, answers=[(p, t.encode()) for p, t in args.answer],
                  timeout=args.timeout, key_delay=args.key_delay,
                  ready=lambda fd, left: time.sleep(0.4), echo=echo if args.echo else None)
    if not args.echo:
        sys.stdout.buffer.write(session.out)
    if session.timed_out:
        print("\n[no end after %d s; the program was stopped]" % args.timeout)
    print("\n[exit code %d]" % session.returncode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
