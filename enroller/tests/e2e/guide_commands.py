#!/usr/bin/env python3
"""The README's commands run as they stand there.

Every command of README.md (the lines of its ```sh blocks, and its inline code that starts a
program) is in COMMANDS below, with the run that takes it or the reason no run does; a command
the README gains or loses without that table following fails the suite. "Trying the enroller by
hand" runs as an operator follows it: scripts/cloud-center in one session, then the commands of
the second terminal, typing the account and the password that scripts/cloud-center printed at
the enroller's prompts on a terminal; the bind must succeed, the stand-in must show the three
requests, and Ctrl+C must stop it.

Two changes to the commands as written, both so that the suite owns its state on a machine where
other runs go on at once: the commands run in a folder of the suite's own that links the tree's
scripts and sources and the build folder under test (so build/cloud-center, build/try and
build/try-wine are the suite's); and scripts/cloud-center gets --port 0 (a free port of its
choice), the config.xml the port it printed, where the README has the fixed 8443 that another
run could be holding.

Native:  guide_commands.py --enroller build/linux/bin/enroller
Windows: guide_commands.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
"""

import argparse
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ROOT, SUCCESS, Harness, expect  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "testsupport"))
import console  # noqa: E402
from kelo_testing import skip_line  # noqa: E402

README = os.path.join(ROOT, "README.md")
BUILT = ("the build under test, made before the suites run: building it again here would race "
         "the suites that run its programs")
# How each command of the README is run: "native", "wine" or "both" (the run of that build),
# or why no run takes it.
COMMANDS = {
    "scripts/test": "the run that this suite is part of",
    "scripts/demo": "it builds and runs in the tree's own build folders (build/linux, build/demo), "
                    "which the suites beside this one are using",
    "scripts/demo --windows": "as scripts/demo, with build/win32",
    "scripts/cloud-center": "both",
    "scripts/cloud-center --help": "both",
    "scripts/build linux enroller": BUILT,
    "scripts/build win32 enroller": BUILT,
    "mkdir -p build/try && cd build/try": "native",
    "cp ../cloud-center/certs/ca.pem .": "native",
    "KELO_STATE_DIR=$PWD/state ../linux/bin/enroller": "native",
    "../linux/bin/enroller --check": "native",
    "root=$PWD": "wine",
    "mkdir -p build/try-wine/d/kelo && cd build/try-wine/d/kelo": "wine",
    'cp "$root/build/cloud-center/certs/ca.pem" .': "wine",
    'LC_ALL=zh_CN.UTF-8 "$root/scripts/wine-run" --prefix "$root/build/win32/wine" --in '
    '"$root/build/try-wine" "$root/build/win32/bin/enroller.exe"': "wine",
    "scripts/wine-run --remove build/try-wine": "wine",
    "scripts/package": "the package stage (40-package) runs it and tests what it makes",
    "apt install ./kelo-enroller_<version>_<arch>.deb": "it would install into this machine's own "
        "system; the package test extracts the package and runs the manual page's commands on it",
    "dpkg -i": "as apt install",
    # Named in the text, run by the commands above or apart from the suites.
    "scripts/bootstrap": "scripts/test runs it first",
    "scripts/wine-run": "named: the Windows commands above run it",
    "LC_ALL=zh_CN.UTF-8": "named: the Windows command above sets it",
    "scripts/bench": "it prints figures and passes or fails on nothing; it runs on its own",
    "scripts/clean": "it deletes the dependency caches that every build of this machine uses",
    # The installer's commands (```bat): the package stage runs them under Wine's msiexec.
    "msiexec /i kelo-<version>-win32.msi /qn CLOUD_CENTER=center.example:8443 /l*v "
    "kelo-install.log": "packaging/tests/msi_test.py installs the built MSI so, with its own "
        "prefix, port and CA file",
    'cd /d "C:\\Program Files (x86)\\Kelo"': "packaging/tests/msi_test.py runs the enroller "
        "from the installed folder",
    "enroller.exe --account ops@example --password-file C:\\secure\\kelo.pw": "packaging/tests/"
        "msi_test.py binds so from the installed folder, with the stand-in's account",
}
CONFIG = "cat > config.xml <<'XML'"
# Inline code that starts a program, as against names, options and settings.
INLINE_PROGRAMS = ("scripts/", "../", "apt ", "dpkg ", "LC_ALL=", "KELO_STATE_DIR=")


def command_blocks(text):
    """The README's ```sh and ```bat blocks, each as its commands (a here-document with its
    command)."""
    blocks = []
    for block in re.findall(r"(?ms)^```(?:sh|bat)\n(.*?)^```", text):
        commands, end = [], None
        for line in block.splitlines():
            if end is not None:
                commands[-1] += "\n" + line
                end = None if line == end else end
                continue
            line = re.sub(r"\s+#.*$", "", line).strip()
            if not line:
                continue
            heredoc = re.search(r"<<'?(\w+)'?$", line)
            end = heredoc.group(1) if heredoc else None
            commands.append(line)
        blocks.append(commands)
    return blocks


def inline_commands(text):
    outside = re.sub(r"(?ms)^```.*?^```", "", text)
    return [c for c in re.findall(r"`([^`\n]+)`", outside) if c.startswith(INLINE_PROGRAMS)]


def key(command):
    """A command as COMMANDS names it: a here-document by its first line."""
    return command.split("\n", 1)[0]


def check_table(text):
    found = {key(c) for block in command_blocks(text) for c in block} | set(inline_commands(text))
    missing = sorted(found - set(COMMANDS) - {CONFIG})
    stale = sorted(set(COMMANDS) - found)
    expect(not missing, "README commands no run takes and no reason covers: %s" % missing)
    expect(not stale, "commands the README no longer holds: %s" % stale)
    expect(CONFIG in found, "the README writes no config.xml")


class Suite:
    def __init__(self, args):
        self.enroller = os.path.abspath(args.enroller)
        self.windows = self.enroller.lower().endswith(".exe")
        self.run_name = "wine" if self.windows else "native"
        build = os.path.dirname(os.path.dirname(self.enroller))
        self.preset = os.path.basename(build)
        self.tree = os.path.abspath(args.work)
        shutil.rmtree(self.tree, ignore_errors=True)
        os.makedirs(os.path.join(self.tree, "build"))
        # The tree as the README's commands see it, with a build folder of the suite's own.
        for name in os.listdir(ROOT):
            if name not in ("build", ".git"):
                os.symlink(os.path.join(ROOT, name), os.path.join(self.tree, name))
        os.symlink(build, os.path.join(self.tree, "build", self.preset))
        wine_template = os.path.join(ROOT, "build", "wine")
        os.makedirs(wine_template, exist_ok=True)
        os.symlink(wine_template, os.path.join(self.tree, "build", "wine"))
        self.env = dict(os.environ, LC_ALL="C.UTF-8")
        self.env.pop("KELO_STATE_DIR", None)

    def shell(self, script, **kw):
        return subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=self.tree,
                              env=self.env, capture_output=True, **kw)

    def taken(self, command):
        return COMMANDS.get(key(command)) in (self.run_name, "both") or key(command) == CONFIG


def start_cloud_center(suite):
    """scripts/cloud-center as the first terminal runs it; returns the process, what it printed
    up to its first request line, the port, the account and the password."""
    proc = subprocess.Popen(["bash", "-c", "scripts/cloud-center --port 0"], cwd=suite.tree,
                            env=suite.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    printed = ""
    deadline = time.time() + 180
    while "Requests as they come" not in printed and time.time() < deadline:
        line = proc.stdout.readline().decode()
        if not line:
            break
        printed += line
    port = re.search(r"https://localhost:(\d+)", printed)
    account = re.search(r"account: +(\S+)", printed)
    password = re.search(r"password: +(.+)", printed)
    expect(port and account and password, "scripts/cloud-center printed:\n%s" % printed)
    return proc, printed, port.group(1), account.group(1), password.group(1).rstrip()


def next_lines(proc, count, seconds=30):
    lines, deadline = [], time.time() + seconds
    while len(lines) < count and time.time() < deadline:
        line = proc.stdout.readline().decode()
        if not line:
            break
        lines.append(line)
    return lines


def by_hand(suite, text):
    """Trying the enroller by hand, as the README says, for this run's build."""
    first, second = next(b for b in command_blocks(text) if b == ["scripts/cloud-center"]), None
    marker = "enroller.exe" if suite.windows else "../linux/bin/enroller"
    second = next(b for b in command_blocks(text) if any(marker in c for c in b) and len(b) > 1)
    expect(first, "the README starts no scripts/cloud-center")
    proc, printed, port, account, password = start_cloud_center(suite)
    try:
        for line in ('<var name="cloud_center" value="localhost:%s"/>' % port,
                     '<var name="cloud_center_ca" value="ca.pem"/>',
                     os.path.join(suite.tree, "build", "cloud-center", "certs", "ca.pem")):
            expect(line in printed, "scripts/cloud-center does not print %r:\n%s" % (line, printed))
        script = "\n".join(c for c in second if suite.taken(c))
        skipped = [c for c in second if not suite.taken(c)]
        expect(skipped == ["scripts/build %s enroller" % suite.preset],
               "commands of the block left out: %s" % skipped)
        script = script.replace("localhost:8443", "localhost:%s" % port)
        waiter = types.SimpleNamespace(windows=suite.windows)
        session = console.run(["bash", "-euo", "pipefail", "-c", script], cwd=suite.tree,
                              env=suite.env, timeout=240,
                              answers=[("账号：", account.encode()), ("密码：", password.encode())],
                              ready=lambda fd, left: Harness.wait_for_reader(waiter, None, fd,
                                                                             left))
        shown = console.shown_text(session.out, "utf-8")
        expect(session.returncode == 0 and SUCCESS in shown,
               "the enroller by hand: exit %s\n%s\n%r" % (session.returncode, shown[-600:],
                                                        session.err[-600:]))
        requests = next_lines(proc, 3)
        for endpoint in ("login", "upload_register_machine", "login_out"):
            expect(any(" %s -> 200 errorcode " % endpoint in r for r in requests),
                   "scripts/cloud-center showed no %s: %s" % (endpoint, requests))
        if not suite.windows:
            r = suite.shell("cd build/try && ../linux/bin/enroller --check")
            expect(r.returncode == 0, "--check in build/try: exit %d\n%s" % (
                r.returncode, r.stdout.decode()))
    finally:
        stop_cloud_center(proc)
    # Ctrl+C, as the README says, stopped it and freed the port.
    expect(proc.returncode == 0, "scripts/cloud-center ended with %s after Ctrl+C" % proc.returncode)
    with socket.socket() as s:
        expect(s.connect_ex(("127.0.0.1", int(port))) != 0, "port %s still answers" % port)
    if suite.windows:
        # The mark stayed in the prefix of its own: mark.dat on one of its drives.
        box = os.path.join(suite.tree, "build", "try-wine")
        marks = glob.glob(os.path.join(box, "*", "Program Files*", "Common Files", "Hostsigil",
                                       "mark.dat"))
        expect(len(marks) == 1, "mark.dat below build/try-wine: %s" % marks)
        r = suite.shell("scripts/wine-run --remove build/try-wine")
        expect(r.returncode == 0 and not os.path.exists(
            os.path.join(suite.tree, "build", "try-wine")), "scripts/wine-run --remove left it")


def stop_cloud_center(proc):
    """Ctrl+C at its terminal: SIGINT to its process group."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGINT)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def cloud_center_help(suite, text):
    r = suite.shell("scripts/cloud-center --help")
    out = (r.stdout + r.stderr).decode()
    expect(r.returncode == 0, "scripts/cloud-center --help: exit %d" % r.returncode)
    for option in ("--port", "--account", "--folder"):
        expect(option in out, "scripts/cloud-center --help lacks %s:\n%s" % (option, out))


TESTS = [("readme-commands-each-covered", lambda suite, text: check_table(text)),
         ("cloud-center-help", cloud_center_help),
         ("trying-the-enroller-by-hand", by_hand)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--enroller", required=True)
    parser.add_argument("--wine-prefix", help="the build's Wine folder (Windows builds)")
    parser.add_argument("--work", default=os.path.join(os.getcwd(), "guide-work"))
    args = parser.parse_args()
    suite = Suite(args)
    with open(README, encoding="utf-8") as f:
        text = f.read()
    failures, ran = 0, 0
    for name, test in TESTS:
        if test is by_hand and suite.windows and suite.preset != "win32":
            # The README's commands name the 32-bit build, which this machine cannot run.
            print(skip_line(name, "win32-exec"), flush=True)
            continue
        ran += 1
        try:
            test(suite, text)
            print("PASS %s" % name, flush=True)
        except AssertionError as e:
            failures += 1
            print("FAIL %s: %s" % (name, e), flush=True)
    print("%d of %d cases passed" % (ran - failures, ran))
    if not failures:
        shutil.rmtree(suite.tree, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
