"""The end-to-end harness: runs the real enroller (natively, or under Wine) against the stand-in
cloud center over HTTPS on loopback, feeds its console, records what it printed and when, and
what the stand-in received. Suites of cases build on it."""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import termios
import time
import traceback

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "testsupport"))
from kelo_testing import (WINE_RUN, ClosedPort, WineBox, has_capability,  # noqa: E402,F401
                          promised_seconds, skip_line)
import console  # noqa: E402

SERVER = os.path.join(ROOT, "standins", "cloudcenter", "cloudcenter.py")
MAKE_CA = os.path.join(ROOT, "scripts", "make-test-ca")

ACCOUNTS = {"alice": "secret", "张三": "p&w=d", "a" * 259: "pw", "a b": "p&w=d",
            # Passwords with white space inside, as typed at the prompt.
            "spacer": "S3cret pass", "李四": "密 码\t1",
            # Distinctive passwords, short and long, whose traces a memory search can find.
            "tracer": "Kx9#Qv!m", "tracer-long": "Kx9#Qv!m2&Zr=Tw7y-Lp4%Hn8@Jd3+Bc6^",
            "tracer-spaced": "Kx9# Qv!m 2&Zr=Tw7y"}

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
                 native=True, tty=False, timeout=300, files=None, repeat=1, together=1,
                 program="enroller", server_options=(), kill_first_after=None):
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
        # Runs of the program in the folder against the same stand-in, in turn; the first
        # `together` of them start at one moment, as several operators (or scripts) would.
        self.together = together
        # Before those runs, one more killed (SIGKILL) this many seconds after its start,
        # wherever it then is; its console is not looked at.
        self.kill_first_after = kill_first_after
        self.repeat = max(repeat, together)


def requests_of(run, endpoint=None):
    return [r for r in run.records if endpoint is None or r["endpoint"] == endpoint]


def expect(condition, message):
    if not condition:
        raise AssertionError(message)



def check_password_hidden(password):
    def check(run):
        expect(password.encode() not in run.stdout, "the password showed on the console")
    return check


def check_ended_within(low, high):
    """The bind ended between `low` and `high` seconds: bounds built on the product's transfer
    limit, the upper one as this machine can keep it."""
    high = promised_seconds(high)

    def check(run):
        expect(run.bind_seconds is not None and low <= run.bind_seconds <= high,
               "the bind ended after %s s, expected %s..%s s" % (run.bind_seconds, low, high))
    return check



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
        self.wine_base = os.path.abspath(args.wine_prefix) if self.windows else None
        self.work = os.path.abspath(args.work)
        self.certs = os.path.join(self.work, "certs")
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
            closed = ClosedPort()  # held until the case ends (run's finally)
            return closed, closed.port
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
        deadline = time.time() + 60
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
        env["KELO_STATE_DIR"] = os.path.join(folder, "state")
        return env

    def box(self, case):
        """The case's own folder; under Wine it holds the case's own prefix too."""
        folder = os.path.join(self.work, case.name)
        return WineBox(self.wine_base, folder) if self.windows else folder

    def folder(self, case):
        """The case's working folder: under Wine the prefix's drive D:."""
        return self.box(case).drive("d") if self.windows else self.box(case)

    def launcher(self, case):
        """What the case's programs start through: under Wine the runner, in the case's prefix."""
        return self.box(case).launcher() if self.windows else []

    def command(self, case):
        return self.launcher(case) + [self.client if case.program == "client" else self.enroller]

    def discard(self, case):
        """Removes a passed case's folder, and with it its prefix (a failed one stays to look
        at)."""
        if self.windows:
            self.box(case).remove()
        else:
            shutil.rmtree(self.box(case), ignore_errors=True)

    def run(self, case):
        self.discard(case)
        folder = self.folder(case)
        os.makedirs(folder, exist_ok=True)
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
            if case.kill_first_after is not None:
                self.run_killed(case, folder, typed, case.kill_first_after)
            runs = []
            if case.together > 1:
                with concurrent.futures.ThreadPoolExecutor(max_workers=case.together) as pool:
                    runs = list(pool.map(lambda _: self.run_program(case, folder, typed, address),
                                         range(case.together)))
            while len(runs) < case.repeat:
                runs.append(self.run_program(case, folder, typed, address))
            run = runs[-1]
            run.earlier = runs[:-1]
            run.windows = self.windows
        finally:
            if isinstance(proc, ClosedPort):
                proc.close()
            elif proc:
                proc.terminate()
                proc.wait()
        run.registrations = os.path.join(folder, "cloudcenter", "registrations.json")
        # Natively the machine's mark file (the state folder of environment()); under Wine the
        # prefix's registry holds it.
        run.mark_file = None if self.windows else os.path.join(folder, "state", "mark")
        record = os.path.join(folder, "cloudcenter", "requests.jsonl")
        if os.path.exists(record):
            with open(record, encoding="utf-8") as f:
                run.records = [json.loads(line) for line in f if line.strip()]
        return run

    def run_killed(self, case, folder, typed, delay):
        """Starts the program on its input and kills it `delay` seconds later."""
        proc = subprocess.Popen(self.command(case), cwd=folder, env=self.environment(case, folder),
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            proc.stdin.write(typed)  # a few bytes: the pipe takes them before the program reads
            proc.stdin.close()
        except BrokenPipeError:
            pass
        time.sleep(delay)
        proc.kill()
        proc.wait()

    def run_program(self, case, folder, typed, address):
        run = Run()
        env = self.environment(case, folder)
        if case.program == "client":
            env["KELO_CLOUDCENTER"] = address
        if case.tty:
            # A person types each line after seeing its prompt.
            lines = typed.split(b"\n")[:-1]
            answers = [(self.terminal_prompt(case, len(lines) - i), line)
                       for i, line in enumerate(lines)]
            session = console.run(self.command(case), answers=answers, cwd=folder, env=env,
                                  timeout=case.timeout, codec=self.terminal_codec(case),
                                  ready=lambda fd, left: self.wait_for_reader(case, fd, left),
                                  watch=self.watch(case, folder))
        else:
            session = console.run(self.command(case), piped_input=typed, cwd=folder, env=env,
                                  timeout=case.timeout)
        out = session.out
        run.stdout, run.stderr, run.returncode = out, session.err, session.returncode
        starts = self.expected(case, STARTS)
        outcome = self.expected(case, case.outcome or "")
        t_start, t_outcome = session.first_time(starts), session.first_time(outcome)
        if t_start and t_outcome:
            run.bind_seconds = t_outcome - t_start
        if t_outcome:
            run.after_outcome_seconds = session.end - t_outcome
        return run

    def watch(self, case, folder):
        """What looks at a terminal run while it goes on (console.run's `watch`), or None."""
        return None

    def wait_for_reader(self, case, fd, remaining):
        """Waits until the program reads as a person's keys would meet it: Wine's console
        takes the terminal out of line mode; the native program turns the echo off for the
        password."""
        deadline = time.time() + 60
        while time.time() < deadline:
            lflag = termios.tcgetattr(fd)[3]
            if self.windows and not lflag & termios.ICANON:
                return
            if not self.windows and (remaining == 2 or not lflag & termios.ECHO):
                return
            time.sleep(0.05)

    def terminal_text(self, case, out):
        """What a terminal shows as text, in the terminal's codeset."""
        return console.shown_text(out, self.terminal_codec(case))

    def terminal_codec(self, case):
        # Wine's console writes in the terminal's codeset, the native program in its locale's.
        return "utf-8" if self.windows else self.codec(case)

    def terminal_prompt(self, case, remaining):
        return "请输入您的Kelo账号：" if remaining == 2 else "请输入您的密码："

    def check(self, case, run):
        for n, before in enumerate(run.earlier, 1):
            try:
                self.check_console(case, before)
            except AssertionError as e:
                # The suite shows the last run's standard error; this one's is needed here.
                raise AssertionError("run %d of %d: %s\n  its exit status %s, its standard error "
                                     "%r" % (n, len(run.earlier) + 1, e, before.returncode,
                                            before.stderr[-500:])) from None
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
            # The outcome line reaches this side some time after it was written, later on a
            # loaded machine: a pause of 3 s shows as a little less, a missing one as none.
            expect(run.after_outcome_seconds is not None and run.after_outcome_seconds >= 2.5,
                   "no 3 s pause after the outcome (%s s)" % run.after_outcome_seconds)
        else:
            expect(run.after_outcome_seconds is not None and run.after_outcome_seconds < 2.5,
                   "the program paused (%s s) where it must exit at once"
                   % run.after_outcome_seconds)


def config_trusting(authority_file, address_of=lambda address: address):
    """config.xml naming this authority file in cloud_center_ca, or none (None)."""
    def make(address):
        trust = ("" if authority_file is None else
                 '  <var name="cloud_center_ca" value="%s"/>\n' % authority_file)
        return ('<?xml version="1.0" encoding="utf-8"?>\n<Data>\n'
                '  <var name="cloud_center" value="%s"/>\n'
                '  <var name="version" value="1.0"/>\n%s</Data>\n' % (address_of(address), trust))
    return make


def add_suite_arguments(parser, work_name, jobs, locale_help):
    """The options every suite of cases against the enroller takes."""
    parser.add_argument("--enroller", required=True)
    parser.add_argument("--wine-prefix",
                        help="the build's Wine folder, with its templates (Windows builds)")
    parser.add_argument("--work", default=os.path.join(os.getcwd(), work_name))
    parser.add_argument("--locale", help=locale_help)
    parser.add_argument("--jobs", type=int, default=jobs)
    parser.add_argument("-k", dest="filter", help="run only cases whose name holds this text")


def select_cases(harness, all_cases, args):
    """The cases of this run: those matching the -k filter and fit for this platform and the
    programs given."""
    selected = []
    for case in all_cases:
        if args.filter and args.filter not in case.name:
            continue
        if harness.windows and not case.wine or not harness.windows and not case.native:
            continue
        if case.program == "client" and not getattr(args, "client", None):
            continue
        if not harness.windows and case.native_locale and not locale_installed(case.native_locale):
            print(skip_line(case.name, "gbk-locale"), flush=True)
            continue
        selected.append(case)
    return selected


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
                harness.discard(case)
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
