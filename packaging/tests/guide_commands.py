"""The operator's guides run as written, on the installed packages: every command of the zip's
README.txt in cmd.exe of the Wine prefix the zip is installed in, every command of the manual page
in bash on the extracted Debian package, where its paths (/srv/kelo, /usr/share/doc/kelo-enroller,
/root, /var/lib/kelo) are folders of the test's own in a mount namespace of its own. A command the
guides gain or lose without the tables here following fails the test. The steps that the guides
give in words (set cloud_center, put the authority's certificate beside config.xml, write the
password file) the test does itself, as an operator would, against the stand-in cloud center on
loopback; the checks after each command are the test's own."""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MAKE_CA = os.path.join(ROOT, "scripts", "make-test-ca")
SERVER = os.path.join(ROOT, "standins", "cloudcenter", "cloudcenter.py")
SUCCESS = "成功绑定此服务器！"
ACCOUNTS = ["alice:secret", "ops@example:S3cret pass"]
PASSWORD = "S3cret pass"  # ops@example's, with a space as a password may have

# README.txt's commands outside the blocks that run (its list of options), and why the blocks
# cover them.
README_TXT_LISTED = {
    "enroller.exe": "run",
    "enroller.exe --account NAME --password-file FILE": "its placeholders: the scripted "
                                                         "enrolment block runs it filled in",
    "enroller.exe --check": "run",
    "enroller.exe --forget-mark": "run",
    "enroller.exe --set NAME=VALUE": "its placeholders: the settings block runs it filled in",
    "enroller.exe --help": "run",
    "enroller.exe --version": "run",
}
# README.txt's blocks that no run here takes, and why.
README_TXT_NOT_RUN = {
    ('cd /d "C:\\Program Files (x86)\\Kelo"',
     "enroller.exe --account ops@example --password-file C:\\secure\\kelo.pw"):
        "the installer's folder: packaging/tests/msi_test.py binds so in the folder the MSI "
        "installed",
}
# The manual page's commands that no run takes, and why.
MANUAL_NOT_RUN = {
    "apt remove kelo-enroller": "it would remove a package from this machine's own system",
    "apt purge kelo-enroller": "as apt remove",
}


def expect(ok, message):
    if not ok:
        raise AssertionError(message)


class StandIn:
    """The stand-in cloud center on loopback with the guides' accounts."""

    def __init__(self, work):
        self.certs = os.path.join(work, "certs")
        subprocess.run([MAKE_CA, self.certs], check=True, stdout=subprocess.DEVNULL)
        self.state = os.path.join(work, "cloudcenter")
        os.makedirs(self.state, exist_ok=True)
        cmd = [sys.executable, SERVER, "--state", self.state, "--certs", self.certs]
        for account in ACCOUNTS:
            cmd += ["--account", account]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.state, "port")
        deadline = time.time() + 60
        while not os.path.exists(port_file) and time.time() < deadline:
            time.sleep(0.05)
        self.address = "localhost:%s" % open(port_file).read().strip()

    def logins(self):
        with open(os.path.join(self.state, "requests.jsonl"), encoding="utf-8") as f:
            return [r["body"] for r in map(json.loads, f) if r["endpoint"] == "login"]

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def fill_settings(folder, address):
    """Setting up the base folder as the guides say in words: cloud_center set, the authority's
    certificate beside config.xml and named in cloud_center_ca."""
    path = os.path.join(folder, "config.xml")
    with open(path, encoding="utf-8", newline="") as f:
        config = f.read()
    expect("center.example:8443" in config and 'name="cloud_center_ca" value=""' in config,
           "the sample config.xml lacks the settings to fill in")
    config = config.replace("center.example:8443", address).replace(
        'name="cloud_center_ca" value=""', 'name="cloud_center_ca" value="ca.pem"')
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(config)


# --- README.txt under Wine ---------------------------------------------------------------------

def readme_txt_blocks(text):
    """The command blocks: runs of lines indented by four spaces or more that start with a
    command, after a blank line."""
    blocks, current = [], []
    for line in text.splitlines() + [""]:
        if re.match(r" {4,}(cd |enroller\.exe|echo |del )", line):
            current.append(line.strip())
        elif current:
            blocks.append(current)
            current = []
    return blocks


def readme_txt_listed(text):
    section = text.split("\nOptions\n-------\n", 1)[1].split("\n\n", 1)[0]
    return [re.split(r"\s{2,}", line.strip())[0] for line in section.splitlines()
            if line.startswith("  enroller.exe")]


def readme_txt_commands_run_as_written(p):
    with open(os.path.join(p.installed, "README.txt"), encoding="utf-8") as f:
        text = f.read()
    listed = readme_txt_listed(text)
    expect(sorted(listed) == sorted(README_TXT_LISTED),
           "README.txt lists %s; the test knows %s" % (listed, sorted(README_TXT_LISTED)))
    blocks = [b for b in readme_txt_blocks(text) if tuple(b) not in README_TXT_NOT_RUN]
    server = StandIn(os.path.join(p.work, "guide-wine"))
    try:
        fill_settings(p.installed, server.address)
        shutil.copy(os.path.join(server.certs, "ca.pem"), p.installed)
        secure = os.path.join(p.drive_c, "secure")
        os.makedirs(secure, exist_ok=True)
        guide = os.path.join(p.drive_c, "guide")
        os.makedirs(guide, exist_ok=True)
        # The settings block names an authority file in C:\certs, as an operator keeps one;
        # what it writes is checked, then the settings the other blocks bind with come back.
        certs = os.path.join(p.drive_c, "certs")
        os.makedirs(certs, exist_ok=True)
        shutil.copy(os.path.join(server.certs, "ca.pem"), certs)
        config = os.path.join(p.installed, "config.xml")
        with open(config, "rb") as f:
            bound_settings = f.read()

        def written_then_restored(out, code):
            with open(config, "rb") as f:
                written = f.read().decode("utf-8")
            with open(config, "wb") as f:
                f.write(bound_settings)
            return (code == 0 and 'name="cloud_center" value="center.example:8443"' in written
                    and 'name="cloud_center_ca" value="C:\\certs\\ca.pem"' in written)
        checks = {
            "enroller.exe": (b"alice\r\nsecret\r\n", lambda out, code: SUCCESS in out),
            "enroller.exe --check": (b"", lambda out, code: code == 0 and "通过" in out),
            "enroller.exe --forget-mark": (b"", lambda out, code: code == 0),
            "enroller.exe --set cloud_center=center.example:8443 --set "
            "cloud_center_ca=C:\\certs\\ca.pem": (b"", written_then_restored),
            "enroller.exe --account ops@example --password-file C:\\secure\\kelo.pw": (
                b"", lambda out, code: "exit status 0" in out and not os.path.exists(
                    os.path.join(secure, "kelo.pw"))),
        }
        ran = set()
        # The listed options that no block runs, from the base folder as the guide says.
        base = blocks[0][0]
        expect(base == 'cd /d "C:\\Program Files\\Kelo"', "the first block starts %r" % base)
        for n, block in enumerate(blocks + [[base, "enroller.exe --help"],
                                            [base, "enroller.exe --version"]]):
            program = next((c for c in block if c.startswith("enroller.exe")), None)
            expect(program is not None, "a README.txt block runs no enroller.exe: %s" % block)
            typed, check = checks.get(program, (b"", lambda out, code: code == 0 and out))
            if "kelo.pw" in program:
                with open(os.path.join(secure, "kelo.pw"), "w", newline="") as f:
                    f.write(PASSWORD + "\r\n")
            script = os.path.join(guide, "block%d.cmd" % n)
            with open(script, "w", newline="") as f:
                f.write("@echo off\r\n" + "\r\n".join(block) + "\r\nexit /b %ERRORLEVEL%\r\n")
            r = p.wine("cmd", "/c", "C:\\guide\\block%d.cmd" % n, input=typed)
            out = (r.stdout + r.stderr).decode("gbk", "replace")
            expect(check(out, r.returncode), "README.txt %s: exit %d\n%s" % (
                block, r.returncode, out[-800:]))
            ran.add(program)
        for program, why in README_TXT_LISTED.items():
            expect(why != "run" or program in ran, "README.txt: %s did not run" % program)
        expect(server.logins().count("username=ops%40example&password=S3cret+pass") == 1,
               "the scripted enrolment's login: %s" % server.logins())
    finally:
        server.close()


# --- The manual page on the extracted package --------------------------------------------------

def roff_text(line):
    return (line.replace("\\-", "-").replace("\\(dq", '"').replace("\\(aq", "'")
            .replace("\\e", "\\"))


def manual_page_commands(text):
    """Its example blocks (.EX to .EE) as shell scripts, and the commands it gives inline in bold
    (outside SYNOPSIS, which shows the forms), in the page's order."""
    body = text.split("\n.SH DESCRIPTION\n", 1)[1]
    found = [(m.start(), roff_text(m.group(1)))
             for m in re.finditer(r"(?ms)^\.EX\n(.*?)^\.EE$", body)]
    for m in re.finditer(r'(?m)^\.BR? "?(.*?)"?(?: \.)?$', body):
        command = roff_text(m.group(1))
        if re.match(r"(cd |apt |printf |sudo |kelo-enroller --)", command):
            found.append((m.start(), command + "\n"))
    return [command for _, command in sorted(found)]


def manual_page_commands_run_as_written(p):
    page = os.path.join(p.deb_root, "usr", "share", "man", "man1", "kelo-enroller.1.gz")
    with gzip.open(page, "rt", encoding="utf-8") as f:
        blocks = manual_page_commands(f.read())
    work = os.path.join(p.work, "guide-man")
    shutil.rmtree(work, ignore_errors=True)
    places = {"/srv": "srv", "/root": "root", "/var/lib": "var-lib", "/usr/share/doc": "doc"}
    for folder in places.values():
        os.makedirs(os.path.join(work, folder))
    os.makedirs(os.path.join(work, "var-lib", "kelo"))  # as the package makes it
    shutil.copytree(os.path.join(p.deb_root, "usr", "share", "doc", "kelo-enroller"),
                    os.path.join(work, "doc", "kelo-enroller"))
    # The namespace's root is root already; sudo (which this machine may lack) runs the command.
    shims = os.path.join(work, "bin")
    os.makedirs(shims)
    with open(os.path.join(shims, "sudo"), "w") as f:
        f.write('#!/bin/sh\nexec "$@"\n')
    os.chmod(os.path.join(shims, "sudo"), 0o755)
    mounts = "".join("mount --bind %s %s && " % (os.path.join(work, folder), place)
                     for place, folder in places.items())
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare[1:1] = ["--user", "--map-root-user"]
    env = dict(os.environ, LC_ALL="C.UTF-8", KELO_PASSWORD=PASSWORD,
               PATH=os.pathsep.join([shims, os.path.join(p.deb_root, "usr", "bin"),
                                     os.environ["PATH"]]))
    env.pop("KELO_STATE_DIR", None)
    server = StandIn(work)
    mark = os.path.join(work, "var-lib", "kelo", "mark")
    base = os.path.join(work, "srv", "kelo")
    where = os.path.join(work, "cwd")
    with open(where, "w") as f:
        f.write("/\n")

    def settled(out, code):
        fill_settings(base, server.address)
        shutil.copy(os.path.join(server.certs, "ca.pem"), base)
        return code == 0 and os.path.isfile(os.path.join(base, "config", "other",
                                                         "statistical.xml"))
    config = os.path.join(base, "config.xml")
    saved = {}

    def before_set():
        with open(config, "rb") as f:
            saved["config"] = f.read()

    def written_then_restored(out, code):
        # The values are written; the check after them cannot reach center.example from the
        # namespace without a network, and says so at its name step.
        with open(config, "rb") as f:
            written = f.read().decode("utf-8")
        with open(config, "wb") as f:
            f.write(saved["config"])
        return (code == 1 and 'name="cloud_center" value="center.example:8443"' in written
                and 'name="cloud_center_ca" value="/srv/kelo/ca.pem"' in written)

    # What each command must do, by a text it holds, in the page's order.
    checks = [
        ("mkdir -p /srv/kelo", "", settled),
        ("kelo-enroller --check", "", lambda out, code: code == 0),
        ("install -m 600", "", lambda out, code: "status 0" in out and not os.path.exists(
            os.path.join(work, "root", "kelo.pw"))),
        ("--password-file -", "", lambda out, code: code == 0 and SUCCESS in out),
        ("sudo kelo-enroller --forget-mark", "",
         lambda out, code: code == 0 and not os.path.exists(mark)),
        ("apt remove", None, None),
        ("apt purge", None, None),
        ("kelo-enroller --forget-mark\n", "", lambda out, code: code == 0),
        ("sudo kelo-enroller\n", "ops@example\n%s\n" % PASSWORD,
         lambda out, code: SUCCESS in out and os.path.isfile(mark)),
        # Run without a network (a network namespace of its own): the address it names is the
        # page's example, which no test may reach.
        ("--set cloud_center=center.example:8443", "", written_then_restored),
    ]
    try:
        expect(len(blocks) == len(checks), "the manual page's commands: %s" % blocks)
        for block, (holds, typed, check) in zip(blocks, checks):
            expect(holds in block, "the manual page's commands: %r where the test expects %r"
                   % (block, holds))
            if typed is None:
                expect(block.strip() in MANUAL_NOT_RUN, "%r is run by nothing" % block)
                continue
            # Each command starts in the folder the one before it left the shell in; the status
            # the scripted block keeps is shown for the check.
            isolated = "--set cloud_center=center.example" in holds
            if isolated:
                before_set()
            script = ("trap 'pwd > %s' EXIT\n" % where + block
                      + ('echo "status $status"\n' if "status=$?" in block else ""))
            command = mounts + 'cd "$(cat %s)" && bash -e -c "$0"' % where
            r = subprocess.run(unshare + (["--net"] if isolated else []) +
                               ["bash", "-c", command, script], input=typed.encode(), env=env,
                               cwd=work, capture_output=True, timeout=120)
            out = (r.stdout + r.stderr).decode("utf-8", "replace")
            expect(check(out, r.returncode), "the manual page's %r: exit %d\n%s" % (
                block, r.returncode, out[-800:]))
        expect(server.logins().count("username=ops%40example&password=S3cret+pass") == 3,
               "the manual page's logins: %s" % server.logins())
    finally:
        server.close()
