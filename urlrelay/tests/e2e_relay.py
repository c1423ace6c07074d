#!/usr/bin/env python3
"""End to end: the stand-in host loads the built plug-in, the agent sends notify_web_filter calls
with several texts, and the receiving side of the host must print exactly those texts, posted
under the message ID it read from "obj.m.sa.lm.notifywebfilter"."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
from kelo_testing import WineBox, temp_folder  # noqa: E402

TEXTS = [
    ("ascii", b"www.example.test/blocked?id=1", "argv"),
    # "你好，世界" in code page 936
    ("cp936", b"\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7", "stdin"),
    ("empty", b"", "stdin"),
    ("60000 bytes", bytes((i * 31 + 7) % 256 for i in range(60000)), "stdin"),
]

# Generous: a Wine start in the emulated machine takes seconds.
WAIT = 300


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--agent", required=True)
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--endpoint", help="fixed endpoint; default: a socket in a temporary folder")
    ap.add_argument("--wine-prefix", help="the build's Wine folder, with its templates: the host "
                    "and the agents then run under Wine in one prefix of the run's own")
    ap.add_argument("--wine-box", help="with --wine-prefix: run in this prefix folder of the "
                    "caller's instead (wine-run --in), which stays")
    args = ap.parse_args()
    box = None
    if args.wine_prefix:
        box = WineBox(args.wine_prefix, args.wine_box or temp_folder(
            "urlrelay_e2e", under=os.path.join(args.wine_prefix, "runs")))
        work = temp_folder("relay", under=box.folder) if args.wine_box else box.folder
    else:
        work = temp_folder("urlrelay_e2e")
    args.runner = box.launcher() if box else []
    endpoint = args.endpoint or os.path.join(work, "host.sock")
    out_path = os.path.join(work, "host.out")
    log_path = os.path.join(work, "host.err")
    with open(out_path, "wb") as out, open(log_path, "wb") as err:
        host = subprocess.Popen(args.runner + [args.host, args.plugin, endpoint], stdout=out,
                                stderr=err)
    try:
        bound = wait_for_listening(out_path, host)
        for name, text, how in TEXTS:
            cmd = args.runner + [args.agent, bound]
            cmd += ["--text", text.decode("ascii")] if how == "argv" else ["--stdin"]
            r = subprocess.run(cmd, input=None if how == "argv" else text, capture_output=True,
                               timeout=WAIT)
            reply = r.stdout.decode("latin-1").strip()
            check(r.returncode == 0 and reply == "reply 1 0x98240000 0",
                  "%s: agent got %r (exit %d, %r)" % (name, reply, r.returncode, r.stderr))
        r = subprocess.run(args.runner + [args.agent, bound, "--stop"], capture_output=True,
                           timeout=WAIT)
        check(r.returncode == 0, "stop frame not sent: %r" % r.stderr)
        check(host.wait(timeout=WAIT) == 0, "host exit code %s" % host.returncode)
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()

    output = open(out_path, "rb").read()
    msg_id = int(re.search(rb"^msgid (\d+)\n", output, re.M).group(1))
    check(msg_id != 0, "no message ID published")
    posted = parse_notifications(output)
    check(len(posted) == len(TEXTS), "%d notifications printed, %d sent" % (len(posted), len(TEXTS)))
    for (name, text, _), (got_id, param, got) in zip(TEXTS, posted):
        check(got_id == msg_id and param == 0, "%s: posted under %d/%d, published %d" %
              (name, got_id, param, msg_id))
        check(got == text, "%s: printed %d bytes that differ from the %d sent" %
              (name, len(got), len(text)))
    check(output.endswith(b"uninit\n"), "host did not run uninit last")
    print("ok: %d notifications relayed under message ID %d" % (len(posted), msg_id))
    # A run that failed leaves its folder (and prefix) to look at.
    if box and not args.wine_box:
        box.remove()
    else:
        shutil.rmtree(work, ignore_errors=True)


def wait_for_listening(path, host):
    deadline = time.time() + WAIT
    while time.time() < deadline:
        m = re.search(rb"^listening (\S+)\n", open(path, "rb").read(), re.M)
        if m:
            return m.group(1).decode()
        check(host.poll() is None, "host ended early: %s" % open(path, "rb").read())
        time.sleep(0.1)
    check(False, "host never listened")


def parse_notifications(output):
    posted, pos = [], 0
    header = re.compile(rb"notification (\d+) (\d+) (\d+)\n")
    while True:
        m = header.search(output, pos)
        if not m:
            return posted
        start, n = m.end(), int(m.group(3))
        check(output[start + n:start + n + 1] == b"\n", "notification not followed by LF")
        posted.append((int(m.group(1)), int(m.group(2)), output[start:start + n]))
        pos = start + n + 1


def check(ok, why):
    if not ok:
        print("FAIL: " + why)
        sys.exit(1)


if __name__ == "__main__":
    main()
