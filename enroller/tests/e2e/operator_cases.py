#!/usr/bin/env python3
"""The enroller's operator tools against the stand-in cloud center on loopback: the cause line of
each failure, scripted binds and their exit statuses, --check, --forget-mark, --help and
--version. Every case owns its folder (under Wine its prefix) and its stand-in.

Native:  operator_cases.py --enroller build/linux/bin/enroller
Windows: operator_cases.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
"""

import argparse
import glob
import os
import re
import socket
import subprocess
import sys
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import (BANNER, COMMUNICATION, NO_ADDRESS, STARTS, SUCCESS, UNREADABLE, Case,  # noqa: E402
                 check_login_body, check_logout_follows, check_no_traffic, config_trusting, expect,
                 failed, has_capability, message_of, requests_of, skip_line)

USAGE = "用法："
# How a root suite starts a program as the account nobody (the capability drop-root).
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
TYPED = "alice\nsecret\n"
PASSWORD = "secret"


class Step:
    """One run of the program in the case's folder.
    args: its options ("{dir}" is the case's folder as the program sees it, with a separator);
    typed: its standard input; out: its whole standard output, or None with out_has fragments;
    code: its exit status; err_has: fragments of standard error (None: it stays empty);
    quick: it must end well within the 3 s pause of the dialogue; cwd: a subfolder to start in;
    after: more checks of (harness, case, folder, run); unwritable (natively): the run may read
    the state folder but not write it (made by the account nobody when the suite is root)."""

    def __init__(self, args=(), *, typed="", out=None, out_has=(), code=0, err_has=None,
                 quick=True, cwd=None, after=None, unwritable=False):
        self.args, self.typed, self.out, self.out_has = list(args), typed, out, list(out_has)
        self.code, self.err_has, self.quick, self.cwd, self.after = code, err_has, quick, cwd, after
        self.unwritable = unwritable


def dialogue(outcome):
    """What the dialogue prints for this outcome, byte for byte as without the tools."""
    return BANNER + STARTS + outcome


class OperatorCase(Case):
    def __init__(self, name, steps, *, env=None, proxy="password", private=("pw.txt",),
                 cause=None, **kw):
        super().__init__(name, steps[-1].typed, steps[-1].out or "", repeat=len(steps), **kw)
        self.steps = steps
        self.env = env or {}  # more environment (a proxy), values may name "{proxy}"
        self.proxy_kind = proxy  # what the proxy of "{proxy}" does (see Proxy)
        self.private = private  # files of the folder made readable by their owner alone
        self.cause = cause  # the cause kind this case shows, for the distinctness check


class Proxy:
    """A proxy on loopback that notes the first line of every request. "password" answers each
    with 407: it wants credentials. "tunnel" accepts a CONNECT to a loopback host and relays the
    bytes both ways, as a proxy that lets the client through does."""

    def __init__(self, kind):
        self.kind = kind
        self.requests = []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        with conn:
            try:
                head = b""
                while b"\r\n\r\n" not in head and len(head) < 65536:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    head += chunk
                head, rest = head.split(b"\r\n\r\n", 1) if b"\r\n\r\n" in head else (head, b"")
                line = head.split(b"\r\n", 1)[0].decode("latin-1")
                self.requests.append(line)
                if self.kind == "tunnel":
                    self.tunnel(conn, line, rest)
                else:
                    conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 b"Proxy-Authenticate: Basic realm=\"kelo\"\r\n"
                                 b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass

    def tunnel(self, conn, line, rest):
        target = re.fullmatch(r"CONNECT (localhost|127\.0\.0\.1):(\d+) HTTP/1\.[01]", line)
        if not target:
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        with socket.create_connection(("127.0.0.1", int(target.group(2)))) as upstream:
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            upstream.sendall(rest)
            back = threading.Thread(target=relay, args=(upstream, conn), daemon=True)
            back.start()
            relay(conn, upstream)
            back.join()

    def close(self):
        self.sock.close()


def relay(source, sink):
    """Copies bytes from one socket to the other until the source ends, then ends the sink's
    sending side."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class OperatorHarness(e2e.Harness):
    def __init__(self, args):
        super().__init__(args)
        self.causes = {}  # case name -> (kind, cause line)

    def seen(self, case, folder, relative=""):
        """A path of the case's folder as the program sees it."""
        if self.windows:
            return "D:\\" + relative.replace("/", "\\")
        return os.path.join(folder, relative) if relative else folder + os.sep

    def environment(self, case, folder):
        env = super().environment(case, folder)
        proxy = getattr(case, "proxy", None)
        for k, v in case.env.items():
            env[k] = v.replace("{proxy}", "127.0.0.1:%d" % proxy.port if proxy else "")
        return env

    def run(self, case):
        case.proxy = (Proxy(case.proxy_kind) if any("{proxy}" in v for v in case.env.values())
                      else None)
        case.step_index = 0
        try:
            return super().run(case)
        finally:
            if case.proxy:
                case.proxy.close()

    def command(self, case):
        step = case.steps[case.step_index]
        folder = self.folder(case)
        # Root may write any folder: the run that must not is made by nobody instead.
        nobody = NOBODY if step.unwritable and not self.windows and os.geteuid() == 0 else []
        return nobody + super().command(case) + [a.replace("{dir}", self.seen(case, folder))
                                                 for a in step.args]

    def run_program(self, case, folder, typed, address):
        step = case.steps[case.step_index]
        for name in case.private:
            if os.path.exists(os.path.join(folder, name)):
                os.chmod(os.path.join(folder, name), 0o600)
        # The outcome's time is taken where the step prints one ("\0": nowhere).
        case.outcome = step.out or "\0"
        where = os.path.join(folder, step.cwd) if step.cwd else folder
        os.makedirs(where, exist_ok=True)
        typed = step.typed if isinstance(step.typed, bytes) else step.typed.encode(self.codec(case))
        state = os.path.join(folder, "state")
        if step.unwritable and not self.windows:
            os.chmod(state, 0o555)  # readable and searchable by every account, writable by none
        try:
            run = super().run_program(case, where, typed, address)
        finally:
            if step.unwritable and not self.windows:
                os.chmod(state, 0o755)
        return self.finish_step(case, folder, address, run)

    def finish_step(self, case, folder, address, run):
        """Notes the step on its run, runs its `after` checks and goes on to the next step."""
        step = case.steps[case.step_index]
        run.step, run.folder, run.address, run.harness, run.case = step, folder, address, self, case
        if step.after:
            # Checked at once: a later step changes what it looks at.
            try:
                step.after(self, case, folder, run)
            except AssertionError as e:
                run.after_failure = str(e)
        case.step_index += 1
        return run

    def environment_store(self, case, folder):
        env = self.environment(case, folder)
        return [env["KELO_STATE_DIR"]] if env.get("KELO_STATE_DIR") else []

    def check_console(self, case, run):
        step = run.step
        expect(not getattr(run, "after_failure", None), getattr(run, "after_failure", ""))
        codec = self.codec(case)
        out = run.stdout.decode(codec, "replace").replace("\r\n", "\n")
        err = run.stderr.decode(codec, "replace").replace("\r\n", "\n")
        if step.out is not None:
            expect(run.stdout == self.expected(case, step.out),
                   "standard output differs:\n got  %r\n want %r" % (out[-400:], step.out[-400:]))
        for fragment in step.out_has:
            expect(fragment in out, "standard output lacks %r:\n%s" % (fragment, out[-800:]))
        lines = error_lines(self, err)
        if step.err_has is None:
            expect(not lines, "standard error not empty: %r" % err[-400:])
        for fragment in step.err_has or ():
            expect(any(fragment in line for line in lines),
                   "standard error lacks %r: %r" % (fragment, err[-600:]))
        expect(run.returncode == step.code, "exit status %s, expected %s (stderr %r)"
               % (run.returncode, step.code, err[-300:]))
        expect(PASSWORD not in out and PASSWORD not in err, "the password was printed")
        if step.quick:
            # A generous bound that only the dialogue's 3 s pause would break.
            expect(run.after_outcome_seconds is None or run.after_outcome_seconds < 2.0,
                   "the run went on %s s after its outcome" % run.after_outcome_seconds)
        elif not step.args:
            expect(run.after_outcome_seconds is not None and run.after_outcome_seconds >= 2.5,
                   "the dialogue did not pause 3 s (%s s)" % run.after_outcome_seconds)


def error_lines(h, err):
    """The program's lines on standard error. Under Wine the prefix's own background processes,
    started by the case's first program, share that output and may report their own faults
    there ("wine: ...", or "wine client error:..." from one that outlives its server as the
    prefix shuts down): those are not the enroller's (its own fault shows in its exit status)."""
    lines = [line for line in err.split("\n") if line.strip()]
    return [line for line in lines
            if not (h.windows and line.startswith(("wine: ", "wine client error:")))]


def cause_of(kind, *fragments):
    """Records the run's cause line (the one line on standard error before the outcome) and
    holds the fragments that the failure's own details put into it."""
    def check(run):
        h, case = run.harness, run.case
        err = run.stderr.decode(h.codec(case), "replace").replace("\r\n", "\n")
        lines = error_lines(h, err)
        expect(lines, "no cause line on standard error")
        if not h.windows:
            expect(len(lines) == 1, "one cause line expected, got %r" % lines)
        line = lines[-1]
        for f in fragments:
            f = f(run) if callable(f) else f
            expect(f in line, "the cause line lacks %r: %r" % (f, line))
        h.causes[case.name] = (kind, line.replace(h.seen(case, run.folder), "<dir>"))
    return check


def bind(outcome, *checks, **kw):
    """A case of the dialogue whose outcome (stdout, unchanged) and cause line are checked."""
    return Step(typed=TYPED, out=dialogue(outcome), err_has=[], quick=False, **kw)


def settings_file(sub=""):
    return lambda run: run.harness.seen(run.case, run.folder, sub + "config.xml")


def port_of(run):
    return run.address.rsplit(":", 1)[1]


def cause_cases():
    """Each failure an operator meets gives its own cause line; the outcome line stays."""
    table = [
        # (name, outcome, cause kind, case options, fragments of the cause line)
        ("closed-port", failed(COMMUNICATION, -3), "connection", dict(server="none"),
         ["localhost", port_of]),
        ("never-answers", failed(COMMUNICATION, -3), "timeout",
         dict(scenario={"login": {"hang": True}}), []),
        ("authority-file-missing", failed(COMMUNICATION, -3), "ca-missing",
         dict(files={"config.xml": config_trusting("absent.pem")}), ["absent.pem"]),
        ("untrusted-certificate", failed(COMMUNICATION, -3), "untrusted",
         dict(cert_set="untrusted"), ["ca.pem"]),
        ("expired-certificate", failed(COMMUNICATION, -3), "expired", dict(cert_set="expired"),
         []),
        ("certificate-for-other-host", failed(COMMUNICATION, -3), "name",
         dict(cert_set="otherhost"), ["otherhost.invalid"]),
        ("scheme-in-cloud-center", failed(COMMUNICATION, -3), "scheme",
         dict(config=lambda address: '<var name="cloud_center" value="https://%s"/>' % address),
         [settings_file(), "https://"]),
        ("empty-cloud-center", failed(COMMUNICATION, -3), "empty",
         dict(config=lambda address: '<var name="cloud_center" value=""/>'), [settings_file()]),
        ("proxy-wants-a-password", failed(COMMUNICATION, -3), "proxy",
         dict(env={"https_proxy": "http://{proxy}"}), []),
        ("config-missing", failed(NO_ADDRESS, -1), "settings-missing", dict(config=None),
         [settings_file()]),
        ("config-unclosed-tag", failed(NO_ADDRESS, -1), "settings-not-xml",
         dict(files={"config.xml": '<Data>\n  <var name="cloud_center" value="x">\n</Data>\n'}),
         [settings_file(), "XML"]),
        ("config-setting-misspelt", failed(NO_ADDRESS, -1), "setting-absent",
         dict(config=lambda address: '<var name="cloud_centre" value="%s"/>' % address),
         [settings_file(), "cloud_center"]),
        # Plain HTTP where HTTPS was expected: the port answers, but not in TLS.
        ("port-speaks-no-tls", failed(COMMUNICATION, -3), "not-tls", dict(server="plain"),
         ["HTTP", port_of]),
        ("reply-not-json", failed(UNREADABLE, -4), "not-json",
         dict(scenario={"login": {"http_status": 502, "content_type": "text/html",
                                  "body": "<html><body>502 Bad Gateway</body></html>"}}),
         ["502"]),
    ]
    cases = []
    for name, outcome, kind, options, fragments in table:
        cases.append(OperatorCase("cause-" + name, [bind(outcome)], cause=kind,
                                  checks=[cause_of(kind, *fragments)], **options))
    # Started from another folder: the settings file it tried names that folder.
    cases.append(OperatorCase("cause-started-from-another-folder",
                              [bind(failed(NO_ADDRESS, -1), cwd="elsewhere")],
                              cause="settings-missing-elsewhere",
                              checks=[cause_of("settings-missing-elsewhere",
                                               settings_file("elsewhere/"))]))
    return cases


def nothing_stored(h, case, folder, run):
    """Nothing reached the stand-in and nothing was stored on the machine."""
    for store in h.environment_store(case, folder):
        expect(not os.path.exists(store), "the store %s was made" % store)
    expect(not mark_files(h, folder), "a mark file was written: %s" % mark_files(h, folder))


def mark_files(h, folder):
    """The mark.dat files of the case (under Wine on any drive of its prefix)."""
    base = os.path.dirname(folder) if h.windows else folder
    return glob.glob(os.path.join(base, "**", "Hostsigil", "mark.dat"), recursive=True)


def refused(args, *fragments, typed=""):
    return Step(args, typed=typed, out="", code=2, err_has=[USAGE] + list(fragments),
                after=nothing_stored)


ACCOUNT = ["--account", "alice"]
PW = ["--password-file", "{dir}pw.txt"]


def scripted_cases():
    long_line = "p" * 260 + "\n"
    return [
        OperatorCase("scripted-bound", [Step(ACCOUNT + PW, out=SUCCESS)],
                     files={"pw.txt": "secret\n"},
                     checks=[check_login_body("username=alice&password=secret"),
                             check_logout_follows]),
        # The account from the command line goes as the console's bytes would: the locale's
        # codeset natively, code page 936 under Wine.
        OperatorCase("scripted-chinese-account",
                     [Step(["--account", "张三", "--password-file", "-"], typed="p&w=d\n",
                           out=SUCCESS)],
                     checks=[check_account_bytes("张三", "p%26w%3Dd")]),
        OperatorCase("scripted-password-from-standard-input",
                     [Step(ACCOUNT + ["--password-file", "-"], typed="secret\r\n", out=SUCCESS)],
                     checks=[check_login_body("username=alice&password=secret")]),
        OperatorCase("scripted-login-refused",
                     [Step(ACCOUNT + PW, out=failed("用户名或密码错误", 7), code=1, err_has=[])],
                     files={"pw.txt": "wrong\n"}, checks=[check_logout_follows_not]),
        OperatorCase("scripted-center-unreachable",
                     [Step(ACCOUNT + PW, out=failed(COMMUNICATION, -3), code=1,
                           err_has=["localhost"])], server="none", files={"pw.txt": "secret\n"}),
        OperatorCase("scripted-settings-missing",
                     [Step(ACCOUNT + PW, out=failed(NO_ADDRESS, -1), code=1,
                           err_has=["config.xml"])], config=None, files={"pw.txt": "secret\n"}),
        OperatorCase("scripted-account-without-password-file",
                     [refused(ACCOUNT, "--password-file")], checks=[check_no_traffic]),
        OperatorCase("scripted-password-file-without-account",
                     [refused(PW, "--account")], files={"pw.txt": "secret\n"},
                     checks=[check_no_traffic]),
        OperatorCase("scripted-unknown-option", [refused(ACCOUNT + PW + ["--quiet"], "--quiet")],
                     files={"pw.txt": "secret\n"}, checks=[check_no_traffic]),
        OperatorCase("scripted-option-given-twice",
                     [refused(ACCOUNT + ACCOUNT + PW, "--account")], files={"pw.txt": "secret\n"},
                     checks=[check_no_traffic]),
        OperatorCase("scripted-empty-account", [refused(["--account", ""] + PW)],
                     files={"pw.txt": "secret\n"}, checks=[check_no_traffic]),
        OperatorCase("scripted-password-file-missing", [refused(ACCOUNT + PW, "pw.txt")],
                     checks=[check_no_traffic]),
        OperatorCase("scripted-password-file-empty", [refused(ACCOUNT + PW, "pw.txt")],
                     files={"pw.txt": ""}, checks=[check_no_traffic]),
        OperatorCase("scripted-password-file-is-a-folder",
                     [refused(ACCOUNT + ["--password-file", "{dir}config"], "config")],
                     files={"config/other/statistical.xml": "<config/>"},
                     checks=[check_no_traffic]),
    ] + [
        # A file the account may not read: the system's reason (in the locale's language where
        # the C library has it), and to run it as root.
        OperatorCase("scripted-password-file-not-readable" + suffix,
                     [Step(ACCOUNT + PW, out="", code=2, unwritable=True,
                           err_has=[USAGE, "无法读取密码文件 ", "pw.txt：" + reason,
                                    "请以 root 身份运行本程序"])],
                     files={"pw.txt": "secret\n", "state/.made": ""}, wine=False,
                     native_locale=locale, checks=[check_no_traffic])
        for suffix, locale, reason in (("", None, ""), ("-in-chinese", "zh_CN.GBK", "权限不够"))
    ] + [
        OperatorCase("scripted-password-line-too-long", [refused(ACCOUNT + PW, "259")],
                     files={"pw.txt": long_line}, checks=[check_no_traffic]),
        OperatorCase("scripted-password-standard-input-empty",
                     [refused(ACCOUNT + ["--password-file", "-"])], checks=[check_no_traffic]),
        OperatorCase("scripted-password-bad-bytes",
                     [refused(ACCOUNT + ["--password-file", "-"], "UTF-8",
                              typed=b"se\xff\xfecret\n")],
                     checks=[check_no_traffic]),
        # A password with spaces: the scripted bind and the dialogue send the same bytes.
        OperatorCase("scripted-and-typed-password-with-spaces-alike",
                     [Step(["--account", "spacer"] + PW, out=SUCCESS),
                      Step(typed="spacer\nS3cret pass\n", out=dialogue(SUCCESS), quick=False)],
                     files={"pw.txt": "S3cret pass\n"},
                     checks=[check_logins_alike("username=spacer&password=S3cret+pass", 2)]),
        # Linux: a password file others may read still binds, with a warning.
        OperatorCase("scripted-password-file-others-can-read",
                     [Step(ACCOUNT + PW, out=SUCCESS, err_has=["chmod 600"])],
                     files={"pw.txt": "secret\n"}, private=(), wine=False),
    ]


def check_account_bytes(account, encoded_password):
    def check(run):
        name = "".join("%%%02X" % b for b in account.encode(run.harness.codec(run.case)))
        check_login_body("username=%s&password=%s" % (name, encoded_password))(run)
    return check


def check_logins_alike(expected, count):
    def check(run):
        bodies = [r["body"] for r in requests_of(run, "login")]
        expect(bodies == [expected] * count, "login bodies %r, expected %d of %r"
               % (bodies, count, expected))
    return check


def check_logout_follows_not(run):
    expect(not requests_of(run, "login_out"), "a logout followed a refused login")


def check_through_tunnel(run):
    """The proxy was asked once, for a tunnel to the cloud center's host and port."""
    want = ["CONNECT %s HTTP/1.1" % run.address]
    expect(run.case.proxy.requests == want,
           "the proxy saw %r, expected %r" % (run.case.proxy.requests, want))


def check_one_upload(run):
    expect(len(requests_of(run, "upload_register_machine")) == 1, "one upload expected, the bind's")


def check_cases():
    passed = "：通过"
    all_pass = ["设置" + passed, "名称解析" + passed, "连接" + passed, "TLS 握手" + passed]
    return [
        OperatorCase("check-all-pass", [Step(["--check"], out_has=all_pass)],
                     checks=[check_no_traffic]),
        # Through a proxy that lets it through, each step passes by way of the proxy's tunnel.
        OperatorCase("check-through-a-proxy", [Step(["--check"], out_has=all_pass)],
                     env={"https_proxy": "http://{proxy}"}, proxy="tunnel",
                     checks=[check_no_traffic, check_through_tunnel]),
        OperatorCase("check-closed-port",
                     [Step(["--check"], code=1, out_has=["设置" + passed, "名称解析" + passed,
                                                         "连接：失败", "TLS 握手：未进行"])],
                     server="none", checks=[check_no_traffic]),
        OperatorCase("check-name-does-not-resolve",
                     [Step(["--check"], code=1, out_has=["设置" + passed, "名称解析：失败",
                                                         "连接：未进行"])],
                     config=lambda address: '<var name="cloud_center" value="kelo-check.invalid:%s"/>'
                     % address.rsplit(":", 1)[1], checks=[check_no_traffic]),
        OperatorCase("check-untrusted-certificate",
                     [Step(["--check"], code=1, out_has=["连接" + passed, "TLS 握手：失败"])],
                     cert_set="untrusted", checks=[check_no_traffic]),
        OperatorCase("check-proxy-wants-a-password",
                     [Step(["--check"], code=1, out_has=["设置" + passed, "连接：失败",
                                                         "TLS 握手：未进行"])],
                     env={"https_proxy": "http://{proxy}"}, checks=[check_no_traffic]),
        # The mark's line: none yet, then the mark this bind made.
        OperatorCase("check-mark-line",
                     [Step(["--check"], out_has=["机器码：尚未生成（第一次绑定时生成）"] + all_pass),
                      Step(ACCOUNT + PW, out=SUCCESS),
                      Step(["--check"], out_has=all_pass)],
                     files={"pw.txt": "secret\n"}, checks=[check_one_upload, check_mark_line]),
        OperatorCase("check-settings-missing",
                     [Step(["--check"], code=1, out_has=["设置：失败", "config.xml",
                                                         "名称解析：未进行"])],
                     config=None, checks=[check_no_traffic]),
        # The port's range is the settings' rule too (as --set applies it).
        OperatorCase("check-port-out-of-range",
                     [Step(["--check"], code=1, out_has=["设置：失败", "65535", "名称解析：未进行"])],
                     config=lambda address: '<var name="cloud_center" value="localhost:70000"/>',
                     checks=[check_no_traffic]),
        OperatorCase("check-scheme-in-cloud-center",
                     [Step(["--check"], code=1, out_has=["设置：失败", "https://"])],
                     config=lambda address: '<var name="cloud_center" value="https://%s"/>'
                     % address, checks=[check_no_traffic]),
    ]


def registry_marks(h, case, name='"mark"'):
    """The mark values (or those of another name) in the case's Wine registry, read from the
    prefix's files once its server has written them out."""
    box = h.box(case)
    box.stop()
    with open(os.path.join(box.folder, "prefix", "system.reg"), encoding="utf-8",
              errors="replace") as f:
        text = f.read()
    marks = []
    for section in re.split(r"\n(?=\[)", text):
        if re.match(r"\[Software\\\\(Wow6432Node\\\\)?Hostsigil\]", section, re.I):
            marks += re.findall(r'^%s=(.*)$' % re.escape(name), section, re.M)
    return marks


def mark_kept(h, case, folder, run):
    if h.windows:
        expect(registry_marks(h, case), "no mark in the registry after the bind")
        expect(mark_files(h, folder), "no mark.dat after the bind")


def mark_gone(h, case, folder, run):
    if h.windows:
        expect(not registry_marks(h, case), "the registry still holds the mark")
        expect(not mark_files(h, folder), "mark.dat is still there: %s" % mark_files(h, folder))
    fingerprints_gone(h, case, folder, run)


def fingerprint_files(h, folder):
    """The fingerprints beside the case's marks: fingerprint.dat files under Wine, the state
    folder's fingerprint natively."""
    if h.windows:
        return glob.glob(os.path.join(os.path.dirname(folder), "**", "Hostsigil",
                                      "fingerprint.dat"), recursive=True)
    return [p for p in [os.path.join(folder, "state", "fingerprint")] if os.path.lexists(p)]


def registry_fingerprints(h, case):
    return registry_marks(h, case, '"fingerprint"')


def fingerprints_gone(h, case, folder, run):
    expect(not fingerprint_files(h, folder),
           "a fingerprint is still there: %s" % fingerprint_files(h, folder))
    if h.windows:
        expect(not registry_fingerprints(h, case), "the registry still holds a fingerprint")


TEST_FINGERPRINT = "5a1e0c1d-2b3a-4958-6776-a5b4c3d2e1f0"


def fingerprint_recorded(h, case, folder, run):
    """Puts a fingerprint beside the stored mark, as a machine with a UUID records it."""
    if not h.windows:
        with open(os.path.join(folder, "state", "fingerprint"), "w") as f:
            f.write(TEST_FINGERPRINT + "\n")
        return
    subprocess.run(h.box(case).launcher() + ["reg", "add", r"HKLM\Software\Hostsigil", "/v",
                                             "fingerprint", "/t", "REG_SZ", "/d",
                                             TEST_FINGERPRINT, "/f"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for path in mark_files(h, folder):
        with open(os.path.join(os.path.dirname(path), "fingerprint.dat"), "w") as f:
            f.write(TEST_FINGERPRINT)
    expect(registry_fingerprints(h, case) and fingerprint_files(h, folder),
           "no fingerprint to forget")


def machine_fingerprint(h):
    """This machine's fingerprint as the enroller reads it, or None: natively the firmware's
    UUID (where this account may read it); under Wine the UUID Wine's firmware table makes of
    the D-Bus machine id, its bytes in order with the first three fields shown little-endian."""
    try:
        if not h.windows:
            with open("/sys/class/dmi/id/product_uuid") as f:
                text = str(uuid.UUID(f.read().strip()))
        else:
            with open("/var/lib/dbus/machine-id") as f:
                text = str(uuid.UUID(bytes_le=bytes.fromhex(f.read().strip())))
    except (OSError, ValueError):
        return None
    placeholders = {"00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff",
                    "03000200-0400-0500-0006-000700080009", "00020003-0004-0005-0006-000700080009"}
    return None if text in placeholders else text


def check_only_marks_named(run):
    out = run.stdout.decode(run.harness.codec(run.case), "replace").replace("\r\n", "\n")
    named = [line for line in out.split("\n") if line.startswith("已删除机器码：")]
    expect(named and all(re.search(r"[\\/](mark|mark\.dat)$", line, re.I) for line in named),
           "--forget-mark named more than the marks: %r" % named)


def check_mark_line(run):
    """--check after a bind: the mark was made on this machine, or this machine has no
    fingerprint."""
    h, case = run.harness, run.case
    out = run.stdout.decode(h.codec(case), "replace")
    fingerprint = machine_fingerprint(h)
    want = ("机器码：在本机生成（本机 UUID %s）" % fingerprint if fingerprint
            else "机器码：本机没有固件 UUID")
    expect(want in out, "--check lacks %r:\n%s" % (want, out[-600:]))


def check_new_mark_after_forgetting(run):
    marks = [message_of(r)["newMachineId"] for r in requests_of(run, "upload_register_machine")]
    expect(len(marks) == 3, "%d uploads, expected 3" % len(marks))
    expect(marks[0] != marks[1], "the bind after --forget-mark sent the old mark")
    expect(marks[1] == marks[2], "the new mark was not stored: %s" % marks)


def seen_mark_files(h, case, folder):
    """The case's mark.dat files (see mark_files) as the program names them: below the prefix's
    drive_c on C:, below the box's own drive folders on theirs."""
    box = os.path.realpath(os.path.dirname(folder))
    drives = {os.path.join(box, "prefix", "drive_c"): "C"}
    drives.update({os.path.join(box, d): d.upper() for d in ("d", "e")})
    named = set()
    for path in mark_files(h, folder):
        path = os.path.realpath(path)
        for root, letter in drives.items():
            if path.startswith(root + os.sep):
                named.add(letter + ":\\" + os.path.relpath(path, root).replace(os.sep, "\\"))
    return sorted(named)


def hold_mark(h, case, folder, run):
    """Makes the stored mark impossible to remove: the mark.dat files read-only under Wine (as
    the attribute, which DeleteFile refuses); natively the state folder (see Step.unwritable)."""
    mark_kept(h, case, folder, run)
    for path in mark_files(h, folder) if h.windows else ():
        os.chmod(path, 0o444)
    case.held = (seen_mark_files(h, case, folder) if h.windows
                 else [p for p in [os.path.join(folder, "state", "mark")] if os.path.isfile(p)])
    expect(case.held, "no mark to hold")


def mark_not_forgotten(h, case, folder, run):
    """Each held place is named as not removed, and still holds its mark."""
    err = run.stderr.decode(h.codec(case), "replace")
    for place in case.held:
        expect(("未能删除机器码：" + place).lower() in err.lower(),
               "standard error does not name %s: %r" % (place, err[-600:]))
    left = seen_mark_files(h, case, folder) if h.windows else [
        p for p in [os.path.join(folder, "state", "mark")] if os.path.isfile(p)]
    expect(left == case.held, "the held mark went: %s left of %s" % (left, case.held))


def mark_cases():
    bound = Step(typed=TYPED, out=dialogue(SUCCESS), quick=False, after=mark_kept)
    # A place holding the mark that cannot be removed: --forget-mark names it and fails.
    # (name, platforms, what it prints on standard output besides)
    # (name, platforms, what it prints on standard output besides, what standard error says
    # besides the place: the system's reason, and natively, run by another account than root,
    # to run it as root)
    held = [
        ("forget-mark-state-folder-not-writable", dict(wine=False), dict(out=""),
         ["请以 root 身份运行本程序"]),
        # The registry value goes; the read-only mark.dat files stay (Wine's process is an
        # administrator's: no advice, the system's words and number).
        ("forget-mark-file-read-only", dict(native=False), dict(out_has=["已删除机器码："]),
         ["(0x00000005)"]),
    ]
    cases = [OperatorCase(name, [Step(ACCOUNT + PW, out=SUCCESS, after=hold_mark),
                                 Step(["--forget-mark"], code=1, err_has=["未能删除机器码："] + err,
                                      unwritable=True, after=mark_not_forgotten, **output)],
                          files={"pw.txt": "secret\n"}, **platforms)
             for name, platforms, output, err in held]
    return cases + [
        OperatorCase("forget-mark-then-bind",
                     [bound, Step(["--forget-mark"], out_has=["已删除机器码"], after=mark_gone),
                      Step(typed=TYPED, out=dialogue(SUCCESS), quick=False),
                      Step(typed=TYPED, out=dialogue(SUCCESS), quick=False)],
                     checks=[check_new_mark_after_forgetting]),
        # The fingerprints go with the marks; only the marks' places are named.
        OperatorCase("forget-mark-takes-the-fingerprints",
                     [Step(ACCOUNT + PW, out=SUCCESS, after=fingerprint_recorded),
                      Step(["--forget-mark"], out_has=["已删除机器码", "下次绑定时将生成新的机器码"],
                           after=mark_gone)],
                     files={"pw.txt": "secret\n"},
                     checks=[check_only_marks_named]),
        OperatorCase("forget-mark-without-a-mark",
                     [Step(["--forget-mark"], out="本机没有保存机器码。\n")],
                     checks=[check_no_traffic]),
    ]


def information_cases():
    return [
        OperatorCase("help", [Step(["--help"], out_has=["--account", "--password-file", "--check",
                                                        "--forget-mark", "--set", "--version"],
                                   after=nothing_stored)], checks=[check_no_traffic]),
        OperatorCase("version", [Step(["--version"], out_has=["Kelo enroller "],
                                      after=nothing_stored)], checks=[check_no_traffic]),
    ]


def all_cases():
    return cause_cases() + scripted_cases() + check_cases() + mark_cases() + information_cases()


def check_causes_distinct(harness):
    """Each kind of failure has a cause line of its own: no two kinds read alike once the
    numbers that differ from run to run (ports, dates) are set aside."""
    seen = {}
    for name, (kind, line) in harness.causes.items():
        seen.setdefault(re.sub(r"\d+", "#", line), set()).add(kind)
    alike = [sorted(kinds) for kinds in seen.values() if len(kinds) > 1]
    expect(not alike, "kinds with the same cause line: %s" % alike)


def skip_unrunnable(harness, selected):
    """Takes out (with a skip line) the cases whose runs must not write what they may read, where
    the machine cannot start a run as another account."""
    if not harness.windows and not has_capability("drop-root"):
        for case in [c for c in selected if any(step.unwritable for step in c.steps)]:
            print(skip_line(case.name, "drop-root"), flush=True)
            selected.remove(case)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e.add_suite_arguments(parser, "operator-work", 8, "LC_ALL of the runs")
    parser.set_defaults(client=None)
    args = parser.parse_args()
    harness = OperatorHarness(args)
    selected = e2e.select_cases(harness, all_cases(), args)
    skip_unrunnable(harness, selected)
    status = e2e.run_cases(harness, selected, args.jobs)
    for name, (kind, line) in sorted(harness.causes.items()):
        print("  %-28s %s" % (kind, line))
    try:
        check_causes_distinct(harness)
        print("PASS causes-are-distinct (%d cause lines)" % len(harness.causes))
    except AssertionError as e:
        print("FAIL causes-are-distinct: %s" % e)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
