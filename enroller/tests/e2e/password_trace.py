#!/usr/bin/env python3
"""The typed password leaves no trace in the enroller's memory: a distinctive password is typed
at a pseudo-terminal, the bind runs against the stand-in cloud center, and during the 3-second
pause after the outcome line a core of the running enroller is taken (gdb's gcore). The core must
hold neither the password nor its percent-encoded form, while it does hold the account name,
which the program keeps (so the core is known to show the program's memory).

Native only:  password_trace.py --enroller build/linux/bin/enroller
"""

import argparse
import glob
import os
import signal
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import ACCOUNTS, SUCCESS, Case, expect, failed  # noqa: E402


def check_no_trace(account):
    password = ACCOUNTS[account]
    encoded = urllib.parse.quote_plus(password, safe="-_.~").encode()

    def check(run):
        expect(run.core is not None, "no core was taken during the pause")
        with open(run.core, "rb") as f:
            memory = f.read()
        expect(account.encode() in memory, "the core does not hold the account name")
        for what, form in (("the password", password.encode()), ("its encoded form", encoded)):
            expect(form not in memory, "the core holds %s (%d times)" % (what, memory.count(form)))
    return check


def cases():
    typed = lambda account: "%s\n%s\n" % (account, ACCOUNTS[account])
    return [Case("no-trace-of-%s-password" % size, typed(account), SUCCESS, tty=True, pause=None,
                 checks=[check_no_trace(account)])
            for size, account in (("short", "tracer"), ("long", "tracer-long"),
                                  ("spaced", "tracer-spaced"))] + [
        # The login is the last request: nothing after it reuses what its transfer freed.
        Case("no-trace-after-a-refused-login", typed("tracer-long"),
             failed("用户名或密码错误", 7), tty=True, pause=None,
             scenario={"login": {"errorcode": "7", "errormeg": "用户名或密码错误"}},
             checks=[check_no_trace("tracer-long")]),
    ]


class TraceHarness(e2e.Harness):
    """Takes a core of the enroller once its outcome line shows."""

    def watch(self, case, folder):
        prefix = os.path.join(folder, "core")
        outcome = case.outcome.strip()
        state = {"taken": False}

        def look(process, session):
            if state["taken"] or outcome not in self.terminal_text(case, session.out):
                return
            state["taken"] = True
            # Stopped first: on a busy machine the debugger may take longer to start than the
            # 3-second pause lasts, and would find the program gone.
            os.kill(process.pid, signal.SIGSTOP)
            try:
                subprocess.run(["gcore", "-o", prefix, str(process.pid)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            finally:
                os.kill(process.pid, signal.SIGCONT)
        return look

    def run_program(self, case, folder, *rest):
        run = super().run_program(case, folder, *rest)
        cores = glob.glob(os.path.join(folder, "core.*"))
        run.core = cores[0] if cores else None
        return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e.add_suite_arguments(parser, "trace-work", 2, "LC_ALL of the runs")
    parser.set_defaults(client=None)
    args = parser.parse_args()
    harness = TraceHarness(args)
    return e2e.run_cases(harness, e2e.select_cases(harness, cases(), args), args.jobs)


if __name__ == "__main__":
    sys.exit(main())
