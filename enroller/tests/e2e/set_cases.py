#!/usr/bin/env python3
"""enroller --set NAME=VALUE as an operator (or an installer) meets it: values written into
config.xml of the working folder with everything else of the file kept, refused values that leave
the file untouched, a read-only file, a missing one, and a run killed at random moments that
leaves the old file or the new one, whole. A file it wrote is then read by --check and a bind
against the stand-in cloud center. Every case owns its folder (under Wine its prefix).

Native:  set_cases.py --enroller build/linux/bin/enroller
Windows: set_cases.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import SUCCESS, expect  # noqa: E402
from operator_cases import (ACCOUNT, NOBODY, PW, USAGE, OperatorCase, OperatorHarness,  # noqa: E402
                            Step, skip_unrunnable)

# The sample an operator starts from: a declaration, comments on their own lines and after a
# var, a var with another attribute, a var --set never touches.
ORIGINAL = ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<!-- Kelo settings -->\n'
            '<Data>\n'
            '  <!-- the cloud center -->\n'
            '  <var name="cloud_center" value="old.example:8443"/>  <!-- host[:port] -->\n'
            '  <var name="cloud_center_ca" value="" note="PEM"/>\n'
            '  <var name="version" value="3.2.0"/>\n'
            '</Data>\n')
CERTIFICATE_FILES = {"text.pem": "no certificate here\n", "empty.pem": "",
                     "config/other/statistical.xml": "<config/>\n"}


def written(name, value):
    """ORIGINAL with the var's new value (a value with "{dir}" is the case's folder as the program
    sees it)."""
    old = {"cloud_center": 'value="old.example:8443"', "cloud_center_ca": 'value=""'}[name]
    return lambda h, case, folder: ORIGINAL.replace(
        old, 'value="%s"' % value.replace("{dir}", h.seen(case, folder)), 1)


def file_is(want):
    """After the step: config.xml holds exactly `want` (text, or a function of the case), in the
    file's own line ends."""
    def check(h, case, folder, run):
        text = want(h, case, folder) if callable(want) else want
        with open(os.path.join(folder, "config.xml"), "rb") as f:
            got = f.read()
        expect(got == text.encode("utf-8"), "config.xml is\n%r\nexpected\n%r" % (got, text))
        leftovers = [n for n in os.listdir(folder) if n.startswith("config.xml.")]
        expect(not leftovers, "files left beside config.xml: %s" % leftovers)
    return check


def untouched(h, case, folder, run):
    file_is(ORIGINAL)(h, case, folder, run)


def good_cases():
    table = [
        ("cloud_center", "center.example:8443"),
        ("cloud_center", "localhost"),
        ("cloud_center", "[::1]:443"),
        ("cloud_center", "10.0.0.1:65535"),
        ("cloud_center_ca", "ca.pem"),
        ("cloud_center_ca", "{dir}ca.pem"),
    ]
    cases = []
    for i, (name, value) in enumerate(table):
        line = "已写入设置文件"
        cases.append(OperatorCase(
            "set-good-%d-%s" % (i, name),
            [Step(["--set", "%s=%s" % (name, value)], out_has=[line, name + " = "],
                  after=file_is(written(name, value)))],
            config=None, server="none", files={"config.xml": ORIGINAL}))
    # A file name beyond ASCII: in the command line's code page, stored as UTF-8, and found
    # again by --check, whose handshake trusts that file alone.
    chinese = lambda h, case, folder: ORIGINAL.replace(
        'value="old.example:8443"', 'value="%s"' % case.address, 1).replace(
        'value=""', 'value="证书.pem"', 1)
    cases.append(OperatorCase(
        "set-authority-file-named-in-chinese",
        [SetStep(["--set", "cloud_center={address}", "--set", "cloud_center_ca=证书.pem"],
                 out_has=["cloud_center_ca = 证书.pem"], after=file_is(chinese),
                 before=lambda h, case, folder: shutil.copy(os.path.join(folder, "ca.pem"),
                                                            os.path.join(folder, "证书.pem"))),
         Step(["--check"], out_has=["TLS 握手：通过", "证书.pem"])],
        config=None, files={"config.xml": ORIGINAL}))
    # Both at once, given as one argument each; then the same again changes nothing.
    both = lambda h, case, folder: written("cloud_center", "c.example:1")(h, case, folder).replace(
        'value=""', 'value="ca.pem"', 1)
    cases.append(OperatorCase(
        "set-both-twice",
        [Step(["--set=cloud_center=c.example:1", "--set=cloud_center_ca=ca.pem"],
              out_has=["cloud_center = c.example:1", "cloud_center_ca = ca.pem"],
              after=file_is(both)),
         Step(["--set=cloud_center=c.example:1", "--set=cloud_center_ca=ca.pem"],
              out_has=["cloud_center = c.example:1"], after=file_is(both))],
        config=None, server="none", files={"config.xml": ORIGINAL}))
    # The zip's sample, with Windows line ends: a var that is missing is added in them.
    crlf = ORIGINAL.replace('  <var name="cloud_center_ca" value="" note="PEM"/>\n', "")
    crlf = crlf.replace("\n", "\r\n")
    added = crlf.replace('  <var name="version" value="3.2.0"/>\r\n',
                         '  <var name="version" value="3.2.0"/>\r\n'
                         '  <var name="cloud_center_ca" value="ca.pem"/>\r\n')
    cases.append(OperatorCase(
        "set-adds-a-missing-var-in-the-files-line-ends",
        [Step(["--set", "cloud_center_ca=ca.pem"], out_has=["cloud_center_ca = ca.pem"],
              after=file_is(added))],
        config=None, server="none", files={"config.xml": crlf}))
    return cases


def refused_cases():
    # (name, arguments, fragments of standard error, a usage error)
    table = [
        ("unknown-name", ["--set", "version=9.9"], ["version", "cloud_center_ca"], True),
        ("package-number", ["--set", "packageNum=7"], ["packageNum"], True),
        ("no-equals", ["--set", "cloud_center"], ["名称=值"], True),
        ("empty-value", ["--set", "cloud_center="], ["cloud_center", "为空"], True),
        ("given-twice", ["--set", "cloud_center=a", "--set", "cloud_center=b"], ["--set"], True),
        ("with-check", ["--set", "cloud_center=a", "--check"], ["--set"], True),
        ("scheme", ["--set", "cloud_center=https://c.example"], ["https://"], False),
        ("space", ["--set", "cloud_center=c.example 8443"], ["空白"], False),
        ("tab", ["--set", "cloud_center=c.example\t"], ["空白"], False),
        ("no-host", ["--set", "cloud_center=:8443"], ["空白"], False),
        ("port-zero", ["--set", "cloud_center=c.example:0"], ["65535"], False),
        ("port-too-high", ["--set", "cloud_center=c.example:65536"], ["65535"], False),
        ("port-not-a-number", ["--set", "cloud_center=c.example:https"], ["65535"], False),
        ("ca-missing", ["--set", "cloud_center_ca=absent.pem"], ["absent.pem", "不存在"], False),
        ("ca-folder", ["--set", "cloud_center_ca=config"], ["文件夹"], False),
        ("ca-empty", ["--set", "cloud_center_ca=empty.pem"], ["empty.pem", "空"], False),
        ("ca-no-certificate", ["--set", "cloud_center_ca=text.pem"], ["text.pem", "PEM"], False),
        # One bad value of two: neither is written.
        ("one-of-two", ["--set", "cloud_center=good.example", "--set", "cloud_center_ca=text.pem"],
         ["text.pem"], False),
    ]
    return [OperatorCase("set-refused-" + name,
                         [Step(args, out="", code=2,
                               err_has=([USAGE] if usage else []) + fragments, after=untouched)],
                         config=None, server="none",
                         files=dict(CERTIFICATE_FILES, **{"config.xml": ORIGINAL}))
            for name, args, fragments, usage in table]


def new_file(h, case, folder):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<Data>\n'
            '  <var name="cloud_center" value="%s"/>\n'
            '  <var name="cloud_center_ca" value="ca.pem"/>\n</Data>\n' % case.address)


def read_only(h, case, folder):
    """config.xml read-only; natively, when the suite is root, the run is made by nobody (root
    writes any file), who may write the folder but not the file."""
    path = os.path.join(folder, "config.xml")
    os.chmod(path, 0o444)
    os.makedirs(os.path.join(folder, "state"), exist_ok=True)
    if not h.windows and os.geteuid() == 0:
        os.chmod(folder, 0o777)


def restore_mode(h, case, folder, run):
    os.chmod(folder, 0o755)
    os.chmod(os.path.join(folder, "config.xml"), 0o644)
    untouched(h, case, folder, run)


def other_cases():
    return [
        # No file: one is made, which --check and a scripted bind then read.
        OperatorCase("set-makes-the-file-then-check-and-bind",
                     [Step(["--set", "cloud_center={address}", "--set", "cloud_center_ca=ca.pem"],
                           out_has=["已写入设置文件"], after=file_is(new_file)),
                      Step(["--check"], out_has=["设置：通过", "TLS 握手：通过"]),
                      Step(ACCOUNT + PW, out=SUCCESS)],
                     config=None, files={"pw.txt": "secret\n"}),
        OperatorCase("set-read-only-file",
                     [SetStep(["--set", "cloud_center=new.example"], out="", code=1,
                              err_has=["无法写入设置文件", "config.xml："], before=read_only,
                           unwritable=True, after=restore_mode)],
                     config=None, server="none", files={"config.xml": ORIGINAL}),
        # A file that is no XML is left as it is.
        OperatorCase("set-file-not-xml",
                     [Step(["--set", "cloud_center=new.example"], out="", code=2,
                           err_has=["XML"], after=file_is("<Data>\n  <var name=\"x\">\n"))],
                     config=None, server="none", files={"config.xml": "<Data>\n  <var name=\"x\">\n"}),
    ]


class SetStep(Step):
    """A step with one more hook: before(harness, case, folder), just before its program starts."""

    def __init__(self, args, *, before=None, **kw):
        super().__init__(args, **kw)
        self.before = before


class KillCase(OperatorCase):
    """Runs --set again and again, alternating two values, killing each run after a random time
    up to one and a half times the length of a whole run: config.xml is always the old file or
    the new one."""

    def __init__(self, name, runs, **kw):
        super().__init__(name, [Step([])], config=None, server="none",
                         files={"config.xml": ORIGINAL}, **kw)
        self.runs = runs


class SetHarness(OperatorHarness):
    def command(self, case):
        step = case.steps[case.step_index]
        folder = self.folder(case)
        nobody = NOBODY if step.unwritable and not self.windows and os.geteuid() == 0 else []
        args = [a.replace("{dir}", self.seen(case, folder)).replace("{address}", case.address)
                for a in step.args]
        return nobody + self.launcher(case) + [self.enroller] + args

    def run_program(self, case, folder, typed, address):
        case.address = address
        step = case.steps[case.step_index]
        if getattr(step, "before", None):
            step.before(self, case, folder)
        if isinstance(case, KillCase):
            return self.run_killed_many(case, folder)
        return super().run_program(case, folder, typed, address)

    def run_killed_many(self, case, folder):
        values = ["first.example:1", "second.example:2"]
        whole = {ORIGINAL.encode()} | {
            ORIGINAL.replace('value="old.example:8443"', 'value="%s"' % v).encode() for v in values}
        env = self.environment(case, folder)
        path = os.path.join(folder, "config.xml")

        def start(value):
            return subprocess.Popen(self.launcher(case) + [self.enroller, "--set",
                                                           "cloud_center=" + value],
                                    cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        start(values[1]).wait()  # under Wine the first run also starts the prefix's server
        lengths = []
        for value in values + values[:1]:
            began = time.time()
            start(value).wait()
            lengths.append(time.time() - began)
        length = sorted(lengths)[1]  # a whole run, start-up included: the median of three
        rng = random.Random(case.name)
        killed = finished = 0
        for i in range(case.runs):
            proc = start(values[i % 2])
            # Anywhere in the run, and past its end now and then (a run of its own length).
            time.sleep(length * rng.uniform(0, 1.5))
            if proc.poll() is None:
                proc.kill()
                killed += 1
            else:
                finished += 1
            proc.wait()
            with open(path, "rb") as f:
                content = f.read()
            expect(content in whole, "after run %d config.xml is not whole: %r" % (i, content))
        run = e2e.Run()
        run.returncode, run.step, run.folder = 0, case.steps[0], folder
        run.harness, run.case, run.address = self, case, case.address
        run.note = " (%d killed, %d finished, a run %.3f s)" % (killed, finished, length)
        case.step_index += 1
        return run

    def check_console(self, case, run):
        if isinstance(case, KillCase):
            return
        super().check_console(case, run)


def all_cases(windows):
    return good_cases() + refused_cases() + other_cases() + [
        KillCase("set-killed-at-random-moments", 20 if windows else 60)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e.add_suite_arguments(parser, "set-work", 8, "LC_ALL of the runs")
    parser.set_defaults(client=None)
    args = parser.parse_args()
    harness = SetHarness(args)
    selected = e2e.select_cases(harness, all_cases(harness.windows), args)
    skip_unrunnable(harness, selected)
    return e2e.run_cases(harness, selected, args.jobs,
                         pass_note=lambda run: getattr(run, "note", ""))


if __name__ == "__main__":
    sys.exit(main())
