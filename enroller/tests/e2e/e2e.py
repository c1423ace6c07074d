#!/usr/bin/env python3
"""End-to-end runs of the real enroller against the stand-in cloud center over HTTPS on loopback.

Each case prepares its own working folder (config.xml, the test authority), starts its own
stand-in (or none, or a dead port), feeds the console its input and checks the console output
byte for byte and what the cloud center received. Cases run in parallel.

Native:  e2e.py --enroller build/linux/bin/enroller
Windows: e2e.py --enroller build/win64/bin/enroller.exe --wine-prefix build/win64/wine
         (runs through scripts/wine-run with LC_ALL=zh_CN.UTF-8, code page 936)
"""

import argparse
import concurrent.futures
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import termios
import sys
import threading
import time
import traceback
import urllib.parse

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SERVER = os.path.join(ROOT, "standins", "cloudcenter", "cloudcenter.py")
MAKE_CA = os.path.join(ROOT, "scripts", "make-test-ca")
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")

ACCOUNTS = {"alice": "secret", "张三": "p&w=d", "a" * 259: "pw", "a b": "p&w=d"}

# The console texts, as UTF-8 source; each run encodes them for its code page.
BANNER = ("\n" + "*" * 72 + "\n" + "*" + " " * 70 + "*\n"
          + "*" + " " * 25 + "Kelo-云中心绑定程序" + " " * 26 + "*\n"
          + "*" + " " * 70 + "*\n" + "*" * 72 + "\n\n"
          + "此程序帮助您将此服务器绑定到您的Kelo账号上。\n\n"
          + "请输入您的Kelo账号：" + "请输入您的密码：")
EMPTY = "用户名或密码不能为空\n"
STARTS = "正在执行绑定，请稍后...\n\n"
SUCCESS = "成功绑定此服务器！\n"
COMMUNICATION = "与云中心通信异常"
UNREADABLE = "解析数据失败"
NO_ADDRESS = "获取云中心地址失败"


def failed(message, code):
    return "绑定失败：%s[%d]\n" % (message, code)


def locale_installed(name):
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    except OSError:
        return False
    norm = lambda n: n.lower().replace("-", "")
    return norm(name) in {norm(n) for n in names}


class Case:
    """One run: console input, configuration, stand-in setup, and what must come out."""

    def __init__(self, name, typed, outcome, *, config="default", server="normal", scenario=None,
                 cert_set="server", checks=(), pause=True, native_locale=None, wine=True,
                 native=True, tty=False, timeout=60, files=None, repeat=1, program="enroller",
                 server_options=()):
        self.name = name
        # "enroller", or "client": the login and logout called directly (--client), which
        # finds the stand-in's address in KELO_CLOUDCENTER; no console then.
        self.program = program
        self.typed = typed  # text (encoded for the run's code page) or bytes
        self.outcome = outcome  # text after the banner and prompts
        self.config = config  # "default", None (no file), or a function of the address
        self.server = server  # "normal", "none" (nobody listens), "plain" (HTTP on the port)
        self.scenario = scenario
        self.cert_set = cert_set
        self.server_options = list(server_options)  # more options of the stand-in
        self.checks = checks
        self.pause = pause
        self.native_locale = native_locale
        self.wine = wine
        self.native = native
        self.tty = tty
        self.timeout = timeout
        # More files of the working folder (text, or a function of the address), written after
        # config.xml and so able to replace it.
        self.files = files or {}
        self.repeat = repeat  # runs in turn in the same folder against the same stand-in


def requests_of(run, endpoint=None):
    return [r for r in run.records if endpoint is None or r["endpoint"] == endpoint]


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def check_login_body(expected):
    def check(run):
        logins = requests_of(run, "login")
        expect(len(logins) == 1, "one login request expected, got %d" % len(logins))
        expect(logins[0]["body"] == expected,
               "login body %r, expected %r" % (logins[0]["body"], expected))
    return check


def check_logout_follows(run):
    logins, logouts = requests_of(run, "login"), requests_of(run, "login_out")
    expect(len(logouts) == 1, "one logout request expected, got %d" % len(logouts))
    token = json.loads(logins[0]["reply"])["data"]["accessToken"]
    body = "message=" + urllib.parse.quote_plus('{"token":"%s"}\n' % token, safe="-_.~")
    expect(logouts[0]["body"] == body, "logout body %r, expected %r" % (logouts[0]["body"], body))
    expect(run.records[-1]["endpoint"] == "login_out", "the logout must come last")


def check_no_logout(run):
    expect(not requests_of(run, "login_out"), "no logout may follow a failed login")


def check_no_traffic(run):
    expect(not run.records, "no request may reach the cloud center, got %d" % len(run.records))


def check_headers(run):
    for r in run.records:
        names = {k.lower(): v for k, v in r["headers"]}
        expect(r["method"] == "POST", "method %s" % r["method"])
        expect(names.get("content-type") == "application/x-www-form-urlencoded",
               "content type %r" % names.get("content-type"))
        expect(names.get("accept") == "*/*", "accept %r" % names.get("accept"))
        expect("user-agent" not in names, "a user agent was sent")
        expect(set(names) <= {"host", "accept", "content-type", "content-length"},
               "unexpected headers %s" % sorted(names))


def check_password_hidden(password):
    def check(run):
        expect(password.encode() not in run.stdout, "the password showed on the console")
    return check


# Upper time bounds and waits stretch by this factor on a machine known to be slow (the emulated
# one that runs the 32-bit Windows programs sets it); lower bounds stay.
TIME_FACTOR = float(os.environ.get("KELO_TIME_FACTOR") or 1)


def check_ended_within(low, high):
    high = high * TIME_FACTOR

    def check(run):
        expect(run.bind_seconds is not None and low <= run.bind_seconds <= high,
               "the bind ended after %s s, expected %s..%s s" % (run.bind_seconds, low, high))
    return check


LONG_PREFIX = "/" + "p" * 1100

# The machine registration: what the cloud center received and what it stored.

REGISTRATION_MEMBERS = ["groupId", "ip", "mac", "machineName", "newMachineId", "operatingSystem",
                        "osType", "packageNum", "softwareVersion", "token", "type"]


def compact_json(obj):
    """The compact JSON text the enroller sends: members in byte order, no white space,
    control bytes as \\u00XX in upper case, other characters as they are, then a line end."""
    def text(value):
        out = []
        for ch in value:
            code = ord(ch)
            if ch in '"\\':
                out.append("\\" + ch)
            elif ch in "\b\f\n\r\t":
                out.append({"\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
                            "\t": "\\t"}[ch])
            elif code < 0x20:
                out.append("\\u%04X" % code)
            else:
                out.append(ch)
        return '"' + "".join(out) + '"'
    members = sorted(obj.items(), key=lambda kv: kv[0].encode("utf-8"))
    return "{" + ",".join(text(k) + ":" + (str(v) if isinstance(v, int) else text(v))
                          for k, v in members) + "}\n"


def host_adapters():
    """(MAC text, IPv4) of each of this machine's interfaces, from the kernel."""
    pairs = set()
    try:
        lines = subprocess.run(["ip", "-o", "-4", "addr", "show"], capture_output=True,
                               text=True).stdout.splitlines()
    except OSError:
        return None
    for line in lines:
        parts = line.split()
        name, ip = parts[1].split(":")[0], parts[3].split("/")[0]
        try:
            with open("/sys/class/net/%s/address" % name) as f:
                mac = f.read().strip().upper().replace(":", "-")
        except OSError:
            continue
        pairs.add((mac, ip))
    return pairs


def os_caption():
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return "unknown"


def check_registration(version="1.0", package="unknown", uploads=1):
    """One upload per run, each body byte for byte the stored registration plus the token;
    one stored registration with this machine's values and a 32-character lower-case mark."""
    def check(run):
        logins, sent = requests_of(run, "login"), requests_of(run, "upload_register_machine")
        expect(len(sent) == uploads, "%d upload requests, expected %d" % (len(sent), uploads))
        with open(run.registrations, encoding="utf-8") as f:
            stored = json.load(f)
        expect(len(stored) == 1, "%d registrations stored, expected 1" % len(stored))
        mark, entry = next(iter(stored.items()))
        expect(re.fullmatch(r"[0-9a-f]{32}", mark), "machine mark %r" % mark)
        for i, upload in enumerate(sent):
            token = json.loads(logins[i]["reply"])["data"]["accessToken"]
            message = {k: entry[k] for k in REGISTRATION_MEMBERS if k != "token"}
            message["token"] = token
            want = "message=" + urllib.parse.quote_plus(compact_json(message), safe="-_.~")
            expect(upload["body"] == want,
                   "upload body differs:\n got  %s\n want %s" % (upload["body"], want))
            expect(upload["body"].startswith("message=%7B%22groupId%22%3A-1%2C"), "body start")
            expect(upload["body"].endswith("%2C%22type%22%3A%222%22%7D%0A"), "body end")
        expect(entry["groupId"] == -1 and entry["type"] == "2" and entry["osType"] == "0",
               "groupId/type/osType %r %r %r" % (entry["groupId"], entry["type"],
                                                 entry["osType"]))
        expect(entry["softwareVersion"] == version, "version %r" % entry["softwareVersion"])
        expect(entry["packageNum"] == package, "package number %r" % entry["packageNum"])
        host = socket.gethostname()
        expect(entry["machineName"].lower() in (host.lower(), host.lower()[:15]),
               "machine name %r, host %r" % (entry["machineName"], host))
        adapters = host_adapters()
        if adapters is not None:
            expect((entry["mac"], entry["ip"]) in adapters,
                   "%s %s is no adapter of this machine: %s" % (entry["mac"], entry["ip"],
                                                                sorted(adapters)))
        if run.windows:
            expect(entry["operatingSystem"].startswith("Microsoft Windows"),
                   "caption %r" % entry["operatingSystem"])
        else:
            expect(entry["operatingSystem"] == os_caption(),
                   "caption %r" % entry["operatingSystem"])
    return check


def check_same_mark_again(run):
    sent = requests_of(run, "upload_register_machine")
    marks = [message_of(r)["newMachineId"] for r in sent]
    expect(len(set(marks)) == 1, "marks differ between binds: %s" % marks)
    codes = [json.loads(r["reply"])["errorcode"] for r in sent]
    expect(codes == ["0"] + ["304"] * (len(codes) - 1), "registration replies %s" % codes)


def message_of(record):
    form = urllib.parse.parse_qs(record["body"], keep_blank_values=True)
    return json.loads(form["message"][0])


def check_upload_body_holds(fragment):
    def check(run):
        sent = requests_of(run, "upload_register_machine")
        expect(len(sent) == 1 and fragment in sent[0]["body"],
               "upload body lacks %s: %s" % (fragment, sent[0]["body"] if sent else None))
    return check


def check_no_upload(run):
    expect(not requests_of(run, "upload_register_machine"), "an upload request was sent")


def config_with(*lines):
    """config.xml holding the given var lines besides the address and the test authority."""
    def make(address):
        return "\n  ".join(['<var name="cloud_center" value="%s"/>' % address] + list(lines))
    return make


STATISTICAL = ('<?xml version="1.0" encoding="utf-8"?>\n'
               "<config><packageNum>20240101</packageNum></config>\n")


def cases():
    ok_login = check_login_body("username=alice&password=secret")
    chinese_error = "账号已被锁定"
    return [
        Case("signed-in-and-out", "alice\nsecret\n", SUCCESS,
             checks=[ok_login, check_logout_follows, check_headers,
                     check_password_hidden("secret")]),
        Case("two-words-one-line-blank-lines", "\n\n  alice secret\n", SUCCESS,
             checks=[ok_login, check_logout_follows]),
        Case("empty-input", "", EMPTY, pause=False, checks=[check_no_traffic]),
        Case("blank-lines-only", "\n \n\t\n", EMPTY, pause=False, checks=[check_no_traffic]),
        Case("account-only", "alice\n", EMPTY, pause=False, checks=[check_no_traffic]),
        Case("no-config", "alice\nsecret\n", failed(NO_ADDRESS, -1), config=None,
             checks=[check_no_traffic]),
        Case("empty-address", "alice\nsecret\n", failed(COMMUNICATION, -3),
             config=lambda address: '<var name="cloud_center"/>', checks=[check_no_traffic]),
        Case("nothing-listening", "alice\nsecret\n", failed(COMMUNICATION, -3), server="none"),
        Case("never-answers", "alice\nsecret\n", failed(COMMUNICATION, -3),
             scenario={"login": {"hang": True}},
             checks=[check_ended_within(8, 20), check_no_logout]),
        Case("untrusted-certificate", "alice\nsecret\n", failed(COMMUNICATION, -3),
             cert_set="untrusted", checks=[check_no_traffic]),
        Case("certificate-for-other-host", "alice\nsecret\n", failed(COMMUNICATION, -3),
             cert_set="otherhost", checks=[check_no_traffic]),
        Case("expired-certificate", "alice\nsecret\n", failed(COMMUNICATION, -3),
             cert_set="expired", checks=[check_no_traffic]),
        Case("plain-http-on-https-port", "alice\nsecret\n", failed(COMMUNICATION, -3),
             server="plain", checks=[check_no_traffic]),
        Case("html-reply", "alice\nsecret\n", failed(UNREADABLE, -4),
             scenario={"login": {"http_status": 502, "content_type": "text/html",
                                 "body": "<html><body>502 Bad Gateway</body></html>"}},
             checks=[check_no_logout]),
        Case("deep-array-reply", "alice\nsecret\n", failed(UNREADABLE, -4),
             scenario={"login": {"generate": {"kind": "deep_array", "depth": 100000}}}),
        Case("deep-object-reply", "alice\nsecret\n", failed(UNREADABLE, -4),
             scenario={"login": {"generate": {"kind": "deep_object", "depth": 5000}}}),
        Case("status-7-with-message", "alice\nsecret\n", failed(chinese_error, 7),
             scenario={"login": {"errorcode": "7", "errormeg": chinese_error}},
             checks=[ok_login, check_no_logout]),
        Case("status-7-message-as-escapes", "alice\nsecret\n", failed(chinese_error, 7),
             scenario={"login": {"errorcode": "7", "errormeg": chinese_error, "escape": True}}),
        Case("message-split-inside-a-character", "alice\nsecret\n", failed(chinese_error, 7),
             scenario={"login": {"errorcode": "7", "errormeg": chinese_error,
                                 "split": "inside_char"}}),
        Case("wrong-password", "alice\nwrong\n", failed("用户名或密码错误", 7),
             checks=[check_login_body("username=alice&password=wrong"), check_no_logout]),
        Case("status-24-counts-as-signed-in", "alice\nsecret\n", SUCCESS,
             scenario={"login": {"errorcode": "24"}}, checks=[ok_login, check_logout_follows]),
        Case("http-500-with-json", "alice\nsecret\n", failed("服务器内部错误", 9),
             scenario={"login": {"http_status": 500, "errorcode": "9",
                                 "errormeg": "服务器内部错误"}}),
        Case("http-500-with-success-json", "alice\nsecret\n", SUCCESS,
             scenario={"login": {"http_status": 500}}, checks=[check_logout_follows]),
        Case("logout-answered-by-html", "alice\nsecret\n", SUCCESS,
             scenario={"login_out": {"content_type": "text/html", "body": "<html></html>"}},
             checks=[check_logout_follows]),
        Case("form-encoding-of-the-password", "张三\np&w=d\n", SUCCESS,
             native_locale="zh_CN.GBK",
             checks=[check_login_body("username=%D5%C5%C8%FD&password=p%26w%3Dd"),
                     check_logout_follows]),
        Case("utf8-account-as-utf8-bytes", "张三\np&w=d\n", SUCCESS, wine=False,
             checks=[check_login_body("username=%E5%BC%A0%E4%B8%89&password=p%26w%3Dd")]),
        Case("account-cut-at-259-bytes", "a" * 300 + "\npw\n", SUCCESS,
             checks=[check_login_body("username=%s&password=pw" % ("a" * 259))]),
        Case("long-address", "alice\nsecret\n", SUCCESS,
             config=lambda address: '<var name="cloud_center" value="%s%s"/>'
                                    % (address, LONG_PREFIX),
             checks=[check_logout_follows, lambda run: expect(
                 run.records[-1]["path"] == LONG_PREFIX + "/client/login_out",
                 "logout path %r" % run.records[-1]["path"][:80])]),
        Case("account-with-a-space-called-directly", "", None, program="client", pause=False,
             checks=[check_login_body("username=a+b&password=p%26w%3Dd"),
                     lambda run: expect(len(requests_of(run, "login_out")) == 2,
                                        "two logout requests expected")]),
        Case("typed-at-a-terminal", "alice\nsecret\n", SUCCESS, tty=True, pause=None,
             checks=[ok_login, check_logout_follows]),
        Case("chinese-account-typed-at-a-terminal", "张三\np&w=d\n", SUCCESS, tty=True,
             pause=None, native_locale="zh_CN.GBK",
             checks=[check_login_body("username=%D5%C5%C8%FD&password=p%26w%3Dd")]),
        # The machine registration between login and logout.
        Case("registration-stored", "alice\nsecret\n", SUCCESS,
             files={"config/other/statistical.xml": STATISTICAL},
             checks=[check_registration(package="20240101"), check_logout_follows,
                     check_headers]),
        Case("bind-again-sends-the-same-mark", "alice\nsecret\n", SUCCESS, repeat=2,
             checks=[check_registration(uploads=2), check_same_mark_again]),
        Case("chinese-version-as-utf8-escapes", "alice\nsecret\n", SUCCESS,
             config=config_with('<var name="version" value="专业版3.0"/>'),
             checks=[check_registration(version="专业版3.0"),
                     check_upload_body_holds("%22softwareVersion%22%3A%22"
                                             "%E4%B8%93%E4%B8%9A%E7%89%883.0%22")]),
        Case("control-byte-in-version", "alice\nsecret\n", SUCCESS,
             config=config_with('<var name="version" value="a&#x1F;b"/>'),
             checks=[check_registration(version="a\x1fb"),
                     check_upload_body_holds("%22softwareVersion%22%3A%22a%5Cu001Fb%22")]),
        Case("no-version-no-package-number", "alice\nsecret\n", SUCCESS,
             files={"config.xml": lambda address: (
                 '<?xml version="1.0" encoding="utf-8"?>\n<Data>\n'
                 '  <var name="cloud_center" value="%s"/>\n'
                 '  <var name="cloud_center_ca" value="ca.pem"/>\n</Data>\n' % address)},
             checks=[check_registration(version="unknown", package="unknown")]),
        Case("upload-answered-304", "alice\nsecret\n", SUCCESS,
             scenario={"upload_register_machine": {"errorcode": "304"}},
             checks=[check_logout_follows]),
        Case("upload-refused-5", "alice\nsecret\n", failed("机器数量已达上限", 5),
             scenario={"upload_register_machine": {"errorcode": "5",
                                                   "errormeg": "机器数量已达上限"}},
             checks=[check_no_logout, check_registration()]),
        Case("upload-reply-not-json", "alice\nsecret\n", failed(UNREADABLE, -6),
             scenario={"upload_register_machine": {"content_type": "text/html",
                                                   "body": "<html>busy</html>"}},
             checks=[check_no_logout]),
        Case("upload-never-answers", "alice\nsecret\n", failed(COMMUNICATION, -5),
             scenario={"upload_register_machine": {"hang": True}},
             checks=[check_no_logout, check_ended_within(8, 25)]),
        Case("failed-login-uploads-nothing", "alice\nwrong\n", failed("用户名或密码错误", 7),
             checks=[check_no_upload, check_no_logout]),
    ]


class Run:
    def __init__(self):
        self.stdout = b""
        self.stderr = b""
        self.returncode = None
        self.records = []
        self.bind_seconds = None  # from the bind-starts line to the outcome line
        self.after_outcome_seconds = None  # from the outcome line to the process end
        self.earlier = []  # runs before this one in the same folder (Case.repeat)


class Harness:
    def __init__(self, args):
        self.args = args
        self.enroller = os.path.abspath(args.enroller)
        self.client = os.path.abspath(args.client) if args.client else None
        self.windows = self.enroller.lower().endswith(".exe")
        self.locale = args.locale or ("zh_CN.UTF-8" if self.windows else "C.UTF-8")
        if self.windows:
            loc = re.sub(r"[^A-Za-z0-9]", "_", self.locale)
            self.prefix = os.path.abspath(args.wine_prefix)
            # Working folders must lie on a drive that the Wine prefix maps (D:).
            self.work = os.path.join(self.prefix, loc + "-drives", "d", "e2e")
        else:
            self.work = os.path.abspath(args.work)
        self.certs = os.path.join(os.path.abspath(args.work), "certs")
        subprocess.run([MAKE_CA, self.certs], check=True)

    def codec(self, case):
        if self.windows:
            return "gbk"
        loc = case.native_locale or self.locale
        return "gbk" if loc.lower().endswith("gbk") else "utf-8"

    def expected(self, case, text):
        data = text.encode(self.codec(case))
        # The Windows run-time and a terminal both end lines with CR LF.
        return data.replace(b"\n", b"\r\n") if self.windows or case.tty else data

    def start_server(self, case, folder):
        if case.server == "none":
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                return None, s.getsockname()[1]
        state = os.path.join(folder, "cloudcenter")
        cmd = [sys.executable, SERVER, "--state", state, "--certs", self.certs,
               "--cert-set", case.cert_set, "--accounts", os.path.join(folder, "accounts.json")]
        with open(os.path.join(folder, "accounts.json"), "w", encoding="utf-8") as f:
            json.dump(ACCOUNTS, f, ensure_ascii=False)
        if case.scenario is not None:
            path = os.path.join(folder, "scenario.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(case.scenario, f, ensure_ascii=False)
            cmd += ["--scenario", path]
        if case.server == "plain":
            cmd.append("--plain")
        cmd += case.server_options
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        port_file = os.path.join(state, "port")
        deadline = time.time() + 20 * TIME_FACTOR
        while not os.path.exists(port_file):
            if proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("stand-in did not start: %s" % proc.stderr.read().decode())
            time.sleep(0.05)
        with open(port_file) as f:
            return proc, int(f.read())

    def environment(self, case, folder):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env["LC_ALL"] = case.native_locale if (case.native_locale and not self.windows) \
            else self.locale
        env["KELO_REGISTRY_ROOT"] = os.path.join(folder, "registry")
        return env

    def command(self, case):
        program = self.client if case.program == "client" else self.enroller
        if self.windows:
            return [WINE_RUN, "--prefix", self.prefix, program]
        return [program]

    def run(self, case):
        folder = os.path.join(self.work, case.name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(os.path.join(self.certs, "ca.pem"), folder)
        proc, port = self.start_server(case, folder)
        try:
            address = "localhost:%d" % port
            if case.config is not None:
                var = ('<var name="cloud_center" value="%s"/>' % address
                       if case.config == "default" else case.config(address))
                with open(os.path.join(folder, "config.xml"), "w", encoding="utf-8") as f:
                    f.write('<?xml version="1.0" encoding="utf-8"?>\n<Data>\n  %s\n'
                            '  <var name="version" value="1.0"/>\n'
                            '  <var name="cloud_center_ca" value="ca.pem"/>\n</Data>\n' % var)
            for name, content in case.files.items():
                path = os.path.join(folder, *name.split("/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(content(address) if callable(content) else content)
            typed = case.typed if isinstance(case.typed, bytes) else case.typed.encode(
                self.terminal_codec(case) if case.tty else self.codec(case))
            earlier = []
            for _ in range(case.repeat):
                if _:
                    earlier.append(run)
                run = self.run_program(case, folder, typed, address)
            run.earlier = earlier
            run.windows = self.windows
        finally:
            if proc:
                proc.terminate()
                proc.wait()
        run.registrations = os.path.join(folder, "cloudcenter", "registrations.json")
        record = os.path.join(folder, "cloudcenter", "requests.jsonl")
        if os.path.exists(record):
            with open(record, encoding="utf-8") as f:
                run.records = [json.loads(line) for line in f if line.strip()]
        return run

    def run_program(self, case, folder, typed, address):
        run = Run()
        env = self.environment(case, folder)
        if case.program == "client":
            env["KELO_CLOUDCENTER"] = address
        stamps = []  # (time, bytes so far)
        if case.tty:
            master, slave = pty.openpty()
            proc = subprocess.Popen(self.command(case), cwd=folder, env=env, stdin=slave,
                                    stdout=slave, stderr=subprocess.PIPE, close_fds=True)
            os.close(slave)
            reader = master
            # A person types after seeing each prompt; Enter is a carriage return.
            lines = typed.split(b"\n")
            pending = [l + b"\r" for l in lines[:-1]]
        else:
            proc = subprocess.Popen(self.command(case), cwd=folder, env=env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            proc.stdin.write(typed)
            proc.stdin.close()
            reader = proc.stdout.fileno()
            pending = []
        err = []
        threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True).start()
        out = b""
        deadline = time.time() + case.timeout * TIME_FACTOR
        while time.time() < deadline:
            ready, _, _ = select.select([reader], [], [], 0.2)
            if not ready:
                continue
            try:
                chunk = os.read(reader, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            out += chunk
            stamps.append((time.time(), len(out)))
            if pending and self.terminal_text(case, out).rstrip().endswith(
                    self.terminal_prompt(case, len(pending))):
                self.wait_for_reader(case, reader, len(pending))
                os.write(reader, pending.pop(0))
        else:
            proc.kill()
        end = time.time()
        proc.wait()
        if case.tty:
            os.close(reader)
        run.stdout, run.stderr, run.returncode = out, (err[0] if err else b""), proc.returncode
        starts = self.expected(case, STARTS)
        outcome = self.expected(case, case.outcome or "")

        def first_time(marker):
            pos = out.find(marker)
            if pos < 0:
                return None
            return next(t for t, n in stamps if n >= pos + len(marker))

        t_start, t_outcome = first_time(starts), first_time(outcome)
        if t_start and t_outcome:
            run.bind_seconds = t_outcome - t_start
        if t_outcome:
            run.after_outcome_seconds = end - t_outcome
        return run

    def wait_for_reader(self, case, fd, remaining):
        """Waits until the program reads as a person's keys would meet it: Wine's console
        takes the terminal out of line mode; the native program turns the echo off for the
        password."""
        deadline = time.time() + 10 * TIME_FACTOR
        while time.time() < deadline:
            lflag = termios.tcgetattr(fd)[3]
            if self.windows and not lflag & termios.ICANON:
                return
            if not self.windows and (remaining == 2 or not lflag & termios.ECHO):
                return
            time.sleep(0.05)

    def terminal_text(self, case, out):
        """What a terminal shows as text: without the colour and cursor sequences (Wine's
        console draws with them), in the terminal's codeset, lines ending in LF."""
        shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", out).replace(b"\r", b"")
        return shown.decode(self.terminal_codec(case), "replace")

    def terminal_codec(self, case):
        # Wine's console writes in the terminal's codeset, the native program in its locale's.
        return "utf-8" if self.windows else self.codec(case)

    def terminal_prompt(self, case, remaining):
        return "请输入您的Kelo账号：" if remaining == 2 else "请输入您的密码："

    def check(self, case, run):
        for before in run.earlier:
            self.check_console(case, before)
        self.check_console(case, run)
        for c in case.checks:
            c(run)

    def check_console(self, case, run):
        if case.program == "client":
            expect(run.returncode == 0 and b"[  PASSED  ] 1 test" in run.stdout,
                   "client test failed:\n%s" % run.stdout.decode("utf-8", "replace")[-1500:])
            return
        if case.tty:
            # The terminal shows the typed account; the password stays hidden, its line ends.
            text = self.terminal_text(case, run.stdout)
            account, password = case.typed.split("\n")[:2]
            shown = "请输入您的Kelo账号：%s\n请输入您的密码：\n%s%s" % (account, STARTS, case.outcome)
            expect(shown in text, "the terminal showed %r" % text[-300:])
            expect(password not in text, "the password showed on the terminal")
        else:
            want = self.expected(case, BANNER + (STARTS if case.outcome != EMPTY else "")
                                 + case.outcome)
            expect(run.stdout == want, "console output differs:\n got  %r\n want %r"
                   % (run.stdout[-300:], want[-300:]))
        expect(run.returncode == 0, "exit code %s" % run.returncode)
        if case.pause is None:
            pass  # a terminal's drawing hides the timing; the piped runs hold the pause
        elif case.pause:
            expect(run.after_outcome_seconds is not None and run.after_outcome_seconds >= 2.9,
                   "no 3 s pause after the outcome (%s s)" % run.after_outcome_seconds)
        else:
            expect(run.after_outcome_seconds is not None and run.after_outcome_seconds < 2.5,
                   "the program paused (%s s) where it must exit at once"
                   % run.after_outcome_seconds)


def add_suite_arguments(parser, work_name, jobs, locale_help):
    """The options every suite of cases against the enroller takes."""
    parser.add_argument("--enroller", required=True)
    parser.add_argument("--wine-prefix", help="Wine prefix folder of the build (Windows builds)")
    parser.add_argument("--work", default=os.path.join(os.getcwd(), work_name))
    parser.add_argument("--locale", help=locale_help)
    parser.add_argument("--jobs", type=int, default=jobs)
    parser.add_argument("-k", dest="filter", help="run only cases whose name holds this text")


def run_cases(harness, selected, jobs, pass_note=lambda run: "", fail_note=lambda run: ""):
    """Runs the cases on `jobs` threads, one PASS or FAIL line each (the notes add to the line of
    a run; a failed case may have no run), and returns the suite's exit status."""
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(harness.run, case): case for case in selected}
        for future in concurrent.futures.as_completed(futures):
            case = futures[future]
            run = None
            try:
                run = future.result()
                harness.check(case, run)
                print("PASS %s%s" % (case.name, pass_note(run)), flush=True)
            except Exception as e:  # one report per case, then the next
                failures += 1
                print("FAIL %s%s: %s" % (case.name, fail_note(run), e), flush=True)
                if not isinstance(e, AssertionError):
                    traceback.print_exc()
                if run is not None and run.stderr:
                    print("  stderr: %r" % run.stderr[-500:])
    print("%d of %d cases passed" % (len(selected) - failures, len(selected)))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_suite_arguments(parser, "e2e-work", 12,
                        "LC_ALL of the runs (default C.UTF-8; zh_CN.UTF-8 under Wine)")
    parser.add_argument("--client", help="the cloud client test program (login called directly)")
    args = parser.parse_args()
    harness = Harness(args)

    selected = []
    for case in cases():
        if args.filter and args.filter not in case.name:
            continue
        if harness.windows and not case.wine or not harness.windows and not case.native:
            continue
        if case.program == "client" and not args.client:
            continue
        if not harness.windows and case.native_locale and not locale_installed(case.native_locale):
            print("SKIP %s (locale %s is not installed)" % (case.name, case.native_locale))
            continue
        selected.append(case)

    return run_cases(harness, selected, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
