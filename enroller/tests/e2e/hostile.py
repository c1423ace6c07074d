#!/usr/bin/env python3
"""A hostile cloud center: the real enroller against stand-in replies that are huge, slow, cut
off, nested past the parser's limit, badly encoded or out of range, and against broken TLS.

Every case must end with its error line and code, within the transfer time limit, with bounded
memory, and with the stored machine mark exactly as it was before (it is made first, then
compared after the run). Natively each run's peak memory (max RSS) is measured and printed.

Native:  hostile.py --enroller build/linux/bin/enroller
Windows: hostile.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
"""

import argparse
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import (COMMUNICATION, UNREADABLE, Case, check_ended_within, check_no_logout,  # noqa
                 check_no_traffic, check_no_upload, expect, failed)

# Generous for every case: the transfer limit is 10 s per request, the pause after the outcome
# 3 s; a run that ends well within it has still been bounded.
ENDED = check_ended_within(0, 13)
# Replies reach the enroller in full memory before conversion; a reply past the collection cap
# is refused, so no case may come near the size of the biggest reply sent (50 MB): each stays
# within this much above the peak of a run that does no network work at all.
PEAK_MARGIN_KIB = 64 * 1024
# Longest wait for one read of the stored mark, a Wine start included.
MARK_READ_SECONDS = 300

LOGIN_TOKEN = {"accessToken": "0123456789abcdef"}
LOGIN_OK = '{"errorcode":"0","errormeg":"","data":{"accessToken":"0123456789abcdef"}}'


def peak_bounded(run):
    if run.peak_kib is not None:
        limit = run.idle_peak_kib + PEAK_MARGIN_KIB
        expect(run.peak_kib < limit, "peak memory %d KiB, expected below %d (idle run %d KiB)"
               % (run.peak_kib, limit, run.idle_peak_kib))


def loosely(case):
    """A reply of invalid UTF-8 may end either way: its bytes replaced (status 7 with the
    replaced text), or the conversion refused as a whole (the case's outcome: not JSON)."""
    case.loose = True
    return case


def cases():
    login, upload = "login", "upload_register_machine"
    typed = "alice\nsecret\n"
    return [
        Case("body-of-50-mb", typed, failed(COMMUNICATION, -3),
             scenario={login: {"generate": {"kind": "huge", "size": 50 * 1024 * 1024}}},
             checks=[ENDED, check_no_upload, peak_bounded]),
        Case("upload-reply-of-50-mb", typed, failed(COMMUNICATION, -5),
             scenario={upload: {"generate": {"kind": "huge", "size": 50 * 1024 * 1024}}},
             checks=[ENDED, check_no_logout, peak_bounded]),
        # Below the cap a big reply is still read: a token-less success, refused at upload.
        Case("body-of-1000-kb-is-read", typed, failed("登录已失效", 401),
             scenario={login: {"generate": {"kind": "huge", "size": 1000 * 1024}}},
             checks=[ENDED, check_no_logout, peak_bounded]),
        Case("body-drips-one-byte-a-second", typed, failed(COMMUNICATION, -3),
             scenario={login: {"drip": 1, "piece_delay": 1.0}},
             checks=[check_ended_within(8, 13), check_no_upload]),
        Case("connection-closed-halfway", typed, failed(COMMUNICATION, -3),
             scenario={login: {"body": LOGIN_OK, "close_after": len(LOGIN_OK) // 2}},
             checks=[ENDED, check_no_upload]),
        Case("upload-connection-closed-halfway", typed, failed(COMMUNICATION, -5),
             scenario={upload: {"body": '{"errorcode":"0","errormeg":""}', "close_after": 15}},
             checks=[ENDED, check_no_logout]),
        Case("array-nested-100000-deep", typed, failed(UNREADABLE, -4),
             scenario={login: {"generate": {"kind": "deep_array", "depth": 100000}}},
             checks=[ENDED, check_no_upload]),
        Case("upload-reply-nested-100000-deep", typed, failed(UNREADABLE, -6),
             scenario={upload: {"generate": {"kind": "deep_array", "depth": 100000}}},
             checks=[ENDED, check_no_logout]),
        loosely(Case("invalid-utf8", typed, failed(UNREADABLE, -4),
                     scenario={login: {"generate": {"kind": "invalid_utf8"}}},
                     checks=[check_no_upload])),
        # The status is read like atoi and saturated at the 32-bit limits.
        Case("status-2147483648", typed, failed("x", 2147483647),
             scenario={login: {"errorcode": "2147483648", "errormeg": "x"}},
             checks=[ENDED, check_no_upload]),
        Case("status-minus-2147483649", typed, failed("x", -2147483648),
             scenario={login: {"errorcode": "-2147483649", "errormeg": "x"}},
             checks=[ENDED, check_no_upload]),
        Case("upload-status-of-30-digits", typed, failed("y", 2147483647),
             scenario={upload: {"errorcode": "9" * 30, "errormeg": "y"}},
             checks=[ENDED, check_no_logout]),
        Case("expired-certificate", typed, failed(COMMUNICATION, -3), cert_set="expired",
             checks=[ENDED, check_no_traffic]),
        Case("plain-http-on-the-https-port", typed, failed(COMMUNICATION, -3), server="plain",
             checks=[ENDED, check_no_traffic]),
    ]




class HostileHarness(e2e.Harness):
    def __init__(self, args):
        super().__init__(args)
        folder = os.path.dirname(self.enroller)
        suffix = ".exe" if self.windows else ""
        self.mark_print = os.path.join(folder, "machine_mark_print" + suffix)
        self.peak_run = None if self.windows else os.path.join(folder, "peak_run")
        self.idle_peak_kib = self.idle_peak() if self.peak_run else None

    def idle_peak(self):
        """Peak memory of a run given no input: banner, the empty-input line, exit."""
        folder = os.path.join(self.work, "idle")
        os.makedirs(folder, exist_ok=True)
        report = os.path.join(folder, "peak_run.txt")
        subprocess.run([self.peak_run, report, self.enroller], cwd=folder,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
        with open(report) as f:
            return int(f.read().split()[2])

    def report(self, case):
        return os.path.join(self.folder(case), "peak_run.txt")

    def command(self, case):
        if self.peak_run:
            return [self.peak_run, self.report(case)] + super().command(case)
        return super().command(case)

    def mark(self, case, folder):
        """The stored mark as the machine's programs get it (made on first use) and, natively, the
        bytes of every file of the state folder: each read a process of its own, in the case's own
        state folder (natively) or prefix (under Wine)."""
        env = self.environment(case, folder)
        if not self.windows:
            # The native printer's firmware UUID is the tests' own: the machine's, where the
            # enroller reads one, so that both keep the same fingerprint beside the mark.
            try:
                with open("/sys/class/dmi/id/product_uuid") as f:
                    env["KELO_TEST_FIRMWARE_UUID"] = f.read()
            except OSError:
                env.pop("KELO_TEST_FIRMWARE_UUID", None)
        out = subprocess.run(self.launcher(case) + [self.mark_print], cwd=folder, env=env,
                             capture_output=True, timeout=MARK_READ_SECONDS).stdout.strip()
        store = {}
        root = env.get("KELO_STATE_DIR")
        if root and not self.windows:
            for base, _, names in os.walk(root):
                for n in names:
                    with open(os.path.join(base, n), "rb") as f:
                        store[os.path.relpath(os.path.join(base, n), root)] = \
                            hashlib.sha256(f.read()).hexdigest()
        return out, store

    def run_program(self, case, folder, *rest):
        before = self.mark(case, folder)
        run = super().run_program(case, folder, *rest)
        run.peak_kib, run.idle_peak_kib = None, self.idle_peak_kib
        if self.peak_run and os.path.exists(self.report(case)):
            with open(self.report(case)) as f:
                run.peak_kib = int(f.read().split()[2])
        run.mark_before, run.mark_after = before, self.mark(case, folder)
        return run

    def check(self, case, run):
        if getattr(case, "loose", False):
            text = run.stdout
            expect(text.endswith((b"[7]\n", b"[7]\r\n", self.expected(case, case.outcome))),
                   "console ended with %r" % text[-120:])
        else:
            self.check_console(case, run)
        for c in case.checks:
            c(run)
        mark, store = run.mark_before
        expect(mark.startswith(b"1 ") and len(mark) == 34, "no mark stored before: %r" % mark)
        expect(run.mark_after == run.mark_before,
               "the stored mark changed: %r -> %r" % (run.mark_before, run.mark_after))


def timing_and_peak(run):
    peak = "" if run.peak_kib is None else ", peak %d KiB" % run.peak_kib
    return " (%.1f s%s)" % (run.bind_seconds or 0, peak)


def peak_only(run):
    return "" if getattr(run, "peak_kib", None) is None else " (peak %d KiB)" % run.peak_kib


class Options:
    """The suite's options; any option of the end-to-end harness not given here is unset."""

    def __init__(self, args):
        self.__dict__.update(vars(args))

    def __getattr__(self, name):
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e.add_suite_arguments(parser, "hostile-work", 16, "LC_ALL of the runs")
    args = parser.parse_args()
    harness = HostileHarness(Options(args))
    selected = e2e.select_cases(harness, cases(), args)
    return e2e.run_cases(harness, selected, args.jobs, pass_note=timing_and_peak,
                         fail_note=peak_only)


if __name__ == "__main__":
    sys.exit(main())
